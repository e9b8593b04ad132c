#pragma once

#include <map>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <vector>

#include "UpdateFixture.h"

// The updater with a newer release found and a release server, a download
// server and the four system tools that behave, in the fake file system, as
// the real ones do for a good release. A test changes `release` (what the
// server and the tools make of it) before it downloads.
struct ReleaseHarness : UpdateHarness {
  static constexpr const char *kApp = "/Applications/Quorin.app";
  static constexpr const char *kStaged = "/Applications/.Quorin-update.app";
  static constexpr const char *kBackup = "/Applications/.Quorin-previous.app";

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
    std::optional<std::string> runningTeam = "TEAMAAAAAA";
    std::optional<std::string> newTeam = "TEAMAAAAAA";
    int attachStatus = 0;
    int verifyStatus = 0;       // of the app in the image
    int stagedVerifyStatus = 0; // of its copy next to the running app
    int spctlStatus = 0;
  };

  ReleaseHarness() {
    fake.bundle.path = kApp;
    fake.bundle.info["CFBundleIdentifier"] = "app.quorin.razod";
    fake.fileOperations.addFile(std::string(kApp) + "/Contents/Info.plist",
                                R"({"CFBundleShortVersionString":"1.4.0"})");
    fake.fileOperations.addFile(std::string(kApp) + "/Contents/MacOS/Quorin",
                                "old binary", 0755);
    fake.fileOperations.addFolder(fake.fileOperations.temporary);
    fake.http.downloadResponder = [this](const platform::HttpRequest &) {
      if (!release.transportError.empty())
        return FakeDownload{std::nullopt, "", release.transportError, -1};
      return FakeDownload{release.status, release.image, "",
                          release.announced ? std::int64_t(release.image.size())
                                            : -1,
                          release.diskFull};
    };
    fake.systemTools.responder = [this](const std::string &path,
                                        const std::vector<std::string> &args) {
      return runTool(path, args);
    };
  }

  static std::string sha256Hex(const std::string &bytes) {
    unsigned char digest[32];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(),
               nullptr);
    return hexString(Bytes(digest, digest + length));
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

  std::string mountPoint() const {
    for (const auto &run : fake.systemTools.runs)
      if (run.arguments.size() == 7 && run.arguments[0] == "attach")
        return run.arguments[5];
    return "";
  }

  // What is left in the temporary directory.
  std::vector<std::string> temporaryFiles() {
    auto paths = fake.fileOperations.pathsUnder(fake.fileOperations.temporary);
    paths.erase(paths.begin());
    return paths;
  }

  platform::ToolResult runTool(const std::string &path,
                               const std::vector<std::string> &args) {
    FakeFileOperations &files = fake.fileOperations;
    if (path == "/usr/bin/hdiutil" && args.at(0) == "attach") {
      if (release.attachStatus != 0 || !files.exists(args.at(6)))
        return {release.attachStatus ? release.attachStatus : 1,
                "hdiutil: attach failed"};
      std::string app = args.at(5) + "/" + release.appName;
      files.addFile(app + "/Contents/MacOS/Quorin", "new binary", 0755);
      if (release.withInfo)
        files.addFile(app + "/Contents/Info.plist",
                      nlohmann::json(release.info).dump());
      return {0, ""};
    }
    if (path == "/usr/bin/hdiutil" && args.at(0) == "detach") {
      for (const auto &item : files.pathsUnder(args.back()))
        if (item != args.back())
          files.removeItem(item);
      return {0, ""};
    }
    if (path == "/usr/bin/codesign" && args.at(0) == "--verify") {
      if (!files.exists(args.at(3)))
        return {1, "No such file"};
      return {args.at(3) == kStaged ? release.stagedVerifyStatus
                                    : release.verifyStatus,
              ""};
    }
    if (path == "/usr/bin/codesign" && args.at(0) == "-dv") {
      auto team = args.at(2) == kApp ? release.runningTeam : release.newTeam;
      return {0, "Executable=" + args.at(2) +
                     "/Contents/MacOS/Quorin\nIdentifier=app.quorin.razod\n"
                     "TeamIdentifier=" +
                     team.value_or("not set") + "\n"};
    }
    if (path == "/usr/sbin/spctl")
      return {release.spctlStatus, ""};
    if (path == "/usr/bin/ditto")
      return {files.copyTree(args.at(0), args.at(1)) ? 0 : 1, ""};
    return {-1, ""};
  }

  Release release;
};
