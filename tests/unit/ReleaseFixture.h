#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UpdateFixture.h"
#include "coding/Sha256.h"
#include "release/BundleSeal.h"

// The updater with a newer release found, a release server and a download
// server. The running app and the release are real bundles in the fake file
// system, sealed and countersigned with keys made for the test; the image is
// made from the release when it is downloaded. A test changes `release`
// (what the server sends and how the release was made) before it downloads.
struct ReleaseHarness : UpdateHarness {
  static constexpr const char *kApp = "/Applications/Quorin.app";
  static constexpr const char *kStaged = "/Applications/.Quorin-update.app";
  static constexpr const char *kBackup = "/Applications/.Quorin-previous.app";
  static constexpr const char *kBuild = "/build/Quorin.app";

  enum class Signer { theDeveloper, anotherDeveloper, nobody };
  enum class Countersigner { theReleaseKey, anotherKey, nobody };

  struct Release {
    std::string image = "the release image's bytes";
    std::string appName = "Quorin.app";
    std::map<std::string, std::string> info = {
        {"CFBundleIdentifier", "app.quorin.razod"},
        {"CFBundleShortVersionString", "1.5.0"},
        {"CFBundleVersion", "150"}};
    bool withInfo = true;
    std::optional<long> status = 200;
    std::string transportError;
    bool diskFull = false;
    bool announced = true; // whether the response tells its length
    bool runningSigned = true;
    Signer signer = Signer::theDeveloper;
    Countersigner countersigner = Countersigner::theReleaseKey;
    bool opens = true; // whether the image reader can open it
    bool changedAfterSealing = false;
    bool copyChangesOnTheWay = false; // the staged copy differs
  };

  ReleaseHarness() {
    FakeFiles &files = fake.files;
    fake.bundle.path = kApp;
    fake.bundle.info["CFBundleIdentifier"] = "app.quorin.razod";
    files.addFile(std::string(kApp) + "/Contents/Info.plist",
                  R"({"CFBundleShortVersionString":"1.4.0"})");
    files.addFile(std::string(kApp) + "/Contents/MacOS/Quorin", "old binary",
                  0755);
    EXPECT_EQ(::release::signBundle(files, kApp, keyOf(developer)),
              std::nullopt);
    files.addFolder(files.temporary);
    fake.http.downloadResponder = [this](const platform::HttpRequest &) {
      makeImage();
      if (!release.transportError.empty())
        return FakeDownload{std::nullopt, "", release.transportError, -1};
      return FakeDownload{release.status, release.image, "",
                          release.announced ? std::int64_t(release.image.size())
                                            : -1,
                          release.diskFull};
    };
  }

  static Ed25519SigningKey keyOf(const TestReleaseKey &key) {
    return *Ed25519SigningKey::fromPem(key.pem());
  }

  static std::string sha256Hex(const std::string &bytes) {
    return hexString(sha256(bytes));
  }

  nlohmann::json manifestFor(const Release &r) const {
    return {{"kind", "quorin-update"},
            {"audience", "quorin"},
            {"version", "1.5.0"},
            {"build", "150"},
            {"url", std::string(kOrigin) + "/Quorin-1.5.0.tar.gz"},
            {"sha256", sha256Hex(r.image)},
            {"size", r.image.size()}};
  }

  // Serves `manifest` and runs a check, which finds it.
  void findRelease(const nlohmann::json &manifest) {
    std::string envelope = key.envelope(manifest.dump());
    fake.http.responder = [envelope](const platform::HttpRequest &) {
      return platform::HttpResponse{200, envelope, ""};
    };
    updater.check(true);
    fake.clock.advance(1);
    ASSERT_TRUE(updater.manifest);
    published.clear();
  }
  void findRelease() { findRelease(manifestFor(release)); }

  // Downloads and verifies, until the updater has published its outcome.
  void downloadAndVerify() {
    updater.download();
    fake.clock.advance(5);
  }

  // What is left in the temporary directory.
  std::vector<std::string> temporaryFiles() {
    auto paths = fake.files.pathsUnder(fake.files.temporary);
    paths.erase(paths.begin());
    return paths;
  }

  // Builds, seals and packs the release as `release` says, the way the
  // release tools do, leaving the file system as it was.
  void makeImage() {
    FakeFiles &files = fake.files;
    auto hook = std::exchange(files.afterChange, nullptr);
    auto locked = std::exchange(files.lockedFolders, {});
    std::string app = kBuild;
    files.addFile(app + "/Contents/MacOS/Quorin", "new binary", 0755);
    if (release.withInfo)
      files.addFile(app + "/Contents/Info.plist",
                    nlohmann::json(release.info).dump());
    if (release.signer != Signer::nobody) {
      EXPECT_EQ(
          ::release::signBundle(files, app,
                                keyOf(release.signer == Signer::theDeveloper
                                          ? developer
                                          : otherDeveloper)),
          std::nullopt);
      if (release.countersigner != Countersigner::nobody) {
        EXPECT_EQ(
            ::release::countersignBundle(
                files, app,
                keyOf(release.countersigner == Countersigner::theReleaseKey
                          ? key
                          : otherDeveloper)),
            std::nullopt);
      }
    }
    if (release.changedAfterSealing)
      files.nodes.at(app + "/Contents/MacOS/Quorin").contents = "changed";
    if (release.opens)
      fake.releaseImages.images[release.image] =
          fake.releaseImages.imageOf(app, release.appName);
    std::erase_if(files.nodes, [](const auto &node) {
      return node.first.starts_with("/build");
    });
    if (!release.runningSigned)
      std::erase_if(files.nodes, [](const auto &node) {
        return node.first.starts_with(std::string(kApp) +
                                      "/Contents/_CodeSignature");
      });
    files.lockedFolders = std::move(locked);
    files.afterChange = std::move(hook);
    if (release.copyChangesOnTheWay)
      files.afterChange = [&files] {
        auto copied =
            files.nodes.find(std::string(kStaged) + "/Contents/MacOS/Quorin");
        if (copied != files.nodes.end())
          copied->second.contents = "changed on the way";
      };
  }

  TestReleaseKey developer;
  TestReleaseKey otherDeveloper;
  Release release;
};
