#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestReleaseKey.h"
#include "support/FakePlatform.h"
#include "shell/PartServices.h"
#include "update/QuorinUpdater.h"

// A fresh updater started on a fake platform, a release server
// that answers with manifests signed by a test key, and the states the
// updater publishes. The wall clock follows virtual time.
struct UpdateHarness {
  static constexpr double kEpoch = 1'700'000'000;
  static constexpr const char *kOrigin = "https://updates.example.org";

  UpdateHarness() {
    QuorinReleaseConfiguration::overrideForTesting(
        {kOrigin, key.publicKey(), "quorin"});
    updater.start();
    fake.wallClock.now = [this] { return kEpoch + fake.clock.now(); };
    updater.onChange = [this](const nlohmann::json &state) {
      published.push_back(state);
    };
    fake.bundle.info = {{"CFBundleShortVersionString", "1.4.0"},
                        {"CFBundleVersion", "140"}};
    serveRelease("1.4.0", "140");
  }

  ~UpdateHarness() { QuorinReleaseConfiguration::restoreBuildSettings(); }

  // The server answers with a signed manifest for this release.
  void serveRelease(const std::string &version, const std::string &build,
                    std::optional<std::string> notes = std::nullopt) {
    nlohmann::json manifest = {
        {"kind", "quorin-update"},
        {"audience", "quorin"},
        {"version", version},
        {"build", build},
        {"url", std::string(kOrigin) + "/Quorin-" + version + ".tar"},
        {"sha256", std::string(64, 'c')},
        {"size", 4096}};
    if (notes)
      manifest["notes"] = *notes;
    std::string envelope = key.envelope(manifest.dump());
    fake.http.responder = [envelope](const platform::HttpRequest &) {
      return platform::HttpResponse{200, envelope, ""};
    };
  }

  std::optional<double> lastUpdateCheck() {
    return fake.userDefaults.doubleValue("quorin.lastUpdateCheck");
  }

  FakePlatform fake;
  TestReleaseKey key;
  std::shared_ptr<QuorinUpdater> ownedUpdater =
      QuorinUpdater::create(updaterServices(fake.platform));
  QuorinUpdater &updater = *ownedUpdater;
  std::vector<nlohmann::json> published;
};
