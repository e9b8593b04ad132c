#include "update/ReleaseConfiguration.h"

#include "coding/UriReference.h"

namespace {

ReleaseConstants buildSettings() {
  return {QUORIN_RELEASE_ORIGIN, QUORIN_RELEASE_PUBLIC_KEY,
          QUORIN_RELEASE_AUDIENCE};
}

ReleaseConstants &active() {
  static ReleaseConstants constants = buildSettings();
  return constants;
}

} // namespace

namespace QuorinReleaseConfiguration {

const std::string &origin() { return active().origin; }
const std::string &publicKey() { return active().publicKey; }
const std::string &audience() { return active().audience; }

std::string originHost() {
  auto parts = parseUriReference(origin());
  return parts && parts->host ? *parts->host : std::string();
}

void overrideForTesting(ReleaseConstants constants) {
  active() = std::move(constants);
}

void restoreBuildSettings() { active() = buildSettings(); }

} // namespace QuorinReleaseConfiguration
