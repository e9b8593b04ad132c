#include "update/ManifestFetch.h"

#include "coding/ByteCoding.h"
#include "coding/Ed25519.h"
#include "coding/PercentEncoding.h"
#include "coding/UriReference.h"

namespace {
constexpr double kTimeout = 15;
// No real manifest comes near this; more is not read.
constexpr std::size_t kLargestManifest = 1 << 20;
constexpr long kOK = 200;
constexpr long kNotFound = 404;

std::string_view textOf(const Bytes &bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}
} // namespace

std::optional<std::string> manifestURL(const ReleaseConstants &release,
                                       const std::string &version,
                                       const std::string &build) {
  std::string base = release.origin + "/api/update";
  if (!parseUriReference(base))
    return std::nullopt;
  // Encoded values hold only characters a query may hold.
  return base +
         "?audience=" + percentEncoded(release.audience, kQueryItemCharacters) +
         "&version=" + percentEncoded(version, kQueryItemCharacters) +
         "&build=" + percentEncoded(build, kQueryItemCharacters);
}

platform::HttpRequest manifestRequest(const std::string &url) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeout = kTimeout;
  request.maxBodyBytes = kLargestManifest;
  return request;
}

ManifestResult manifestFromResponse(const platform::HttpResponse &response,
                                    const ReleaseConstants &release) {
  if (response.bodyTooLarge)
    return UpdateProblem::badManifest();
  if (!response.error.empty() || !response.status)
    return UpdateProblem::network();
  if (*response.status == kNotFound)
    return UpdateProblem::feedMissing();
  if (*response.status != kOK)
    return UpdateProblem::network();

  auto envelope = decodeEnvelope(response.body);
  if (!envelope)
    return UpdateProblem::signature();
  auto payload = base64URL(envelope->payload);
  auto signature = base64URL(envelope->signature);
  auto key = strictBase64(release.publicKey);
  if (!payload || !signature || !key ||
      !isValidEd25519Signature(*key, *signature, *payload))
    return UpdateProblem::signature();

  auto manifest = decodeManifest(textOf(*payload));
  if (!manifest ||
      !isAcceptableManifest(*manifest, release.audience, release.origin))
    return UpdateProblem::badManifest();
  return std::move(*manifest);
}
