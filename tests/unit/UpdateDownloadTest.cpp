#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReleaseFixture.h"

using nlohmann::json;
using ToolRun = FakeSystemTools::Run;

class UpdateDownloadTest : public ::testing::Test, protected ReleaseHarness {};

TEST_F(UpdateDownloadTest, DownloadsVerifiesAndStagesNextToTheRunningApp) {
  findRelease();
  updater.download();
  EXPECT_TRUE(updater.busy);
  EXPECT_EQ(published, (std::vector<json>{{{"phase", "downloading"},
                                           {"version", "1.5.0"},
                                           {"progress", 0.0}}}));
  ASSERT_EQ(fake.http.downloadRequests.size(), 1u);
  EXPECT_EQ(fake.http.downloadRequests[0].request.url,
            "https://updates.example.org/Quorin-1.5.0.tar.gz");
  EXPECT_EQ(fake.http.downloadRequests[0].request.method, "GET");
  // No more than the manifest's size is accepted.
  EXPECT_EQ(fake.http.downloadRequests[0].request.maxBodyBytes,
            std::size_t(updater.manifest->size));

  // The answer arrives; verification runs in the background.
  fake.clock.advance(1);
  EXPECT_EQ(
      published,
      (std::vector<json>{
          {{"phase", "downloading"}, {"version", "1.5.0"}, {"progress", 0.0}},
          {{"phase", "verifying"}, {"version", "1.5.0"}},
          {{"phase", "ready"}, {"version", "1.5.0"}}}));
  EXPECT_FALSE(updater.busy);
  EXPECT_EQ(updater.stagedApp, kStaged);

  std::string image = fake.fileOperations.temporary + "/Quorin-update-" +
                      "9E3779B1-0001-4001-A000-000000000001.dmg";
  std::string mount = fake.fileOperations.temporary + "/quorin-mnt-" +
                      "3C6EF362-0002-4002-A000-000000000002";
  EXPECT_EQ(
      fake.systemTools.runs,
      (std::vector<ToolRun>{
          {"/usr/bin/codesign", {"-dv", "--verbose=2", kApp}},
          {"/usr/bin/hdiutil",
           {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint",
            mount, image}},
          {"/usr/bin/codesign",
           {"--verify", "--deep", "--strict", mount + "/Quorin.app"}},
          {"/usr/bin/codesign", {"-dv", "--verbose=2", mount + "/Quorin.app"}},
          {"/usr/sbin/spctl", {"-a", "-t", "execute", mount + "/Quorin.app"}},
          {"/usr/bin/ditto", {mount + "/Quorin.app", kStaged}},
          {"/usr/bin/codesign", {"--verify", "--deep", "--strict", kStaged}},
          {"/usr/bin/hdiutil", {"detach", "-force", mount}},
      }));
  EXPECT_EQ(fake.fileOperations.nodes
                .at(std::string(kStaged) + "/Contents/MacOS/Quorin")
                .contents,
            "new binary");
  EXPECT_TRUE(temporaryFiles().empty());

  // Nothing is checked or downloaded again in this process.
  updater.check();
  updater.download();
  fake.clock.advance(5);
  EXPECT_EQ(published.size(), 3u);
  EXPECT_EQ(fake.http.downloadRequests.size(), 1u);
}

TEST_F(UpdateDownloadTest, ProgressIsMeasuredAgainstTheAnnouncedLength) {
  findRelease();
  fake.http.downloadDelay = 10;
  updater.download();
  auto task = fake.http.downloads.at(0).lock();
  ASSERT_TRUE(task);
  struct Step {
    std::int64_t received, expected;
    double progress;
  };
  const std::vector<Step> steps = {
      // No length announced: the manifest's size (25 bytes) counts.
      {5, -1, 0.2},
      {10, 0, 0.4},
      {25, -1, 1.0},
      {50, -1, 1.0},
      // The response's own length wins once it is known.
      {50, 200, 0.25},
      {300, 200, 1.0},
  };
  for (const auto &step : steps) {
    task->received = step.received;
    task->expected = step.expected;
    fake.clock.advance(0.2);
    EXPECT_EQ(published.back(), json({{"phase", "downloading"},
                                      {"version", "1.5.0"},
                                      {"progress", step.progress}}))
        << step.received << " of " << step.expected;
  }
  ASSERT_EQ(fake.mainQueue.timers.size(), 1u);
  EXPECT_EQ(fake.mainQueue.timers[0]->interval, 0.2);
  EXPECT_EQ(published.size(), steps.size() + 1);

  fake.clock.advance(10);
  EXPECT_FALSE(fake.mainQueue.timers[0]->isValid());
  EXPECT_EQ(published.back()["phase"], "ready");
}

TEST_F(UpdateDownloadTest, DoesNothingWithoutANewerReleaseOrWhileBusy) {
  updater.download();
  EXPECT_TRUE(published.empty());

  findRelease();
  updater.check();
  updater.download();
  EXPECT_EQ(published, (std::vector<json>{{{"phase", "checking"}}}));
  EXPECT_TRUE(fake.http.downloadRequests.empty());

  fake.clock.advance(1);
  published.clear();
  updater.download();
  updater.download();
  updater.check();
  fake.clock.runUntilIdle();
  EXPECT_EQ(fake.http.downloadRequests.size(), 1u);
  EXPECT_EQ(published.size(), 1u);
}

TEST_F(UpdateDownloadTest, AnUppercaseChecksumMatches) {
  auto manifest = manifestFor(release);
  std::string upper = manifest["sha256"];
  for (auto &c : upper)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  manifest["sha256"] = upper;
  findRelease(manifest);
  downloadAndVerify();
  EXPECT_EQ(published.back()["phase"], "ready");
}

namespace {

struct Refusal {
  std::string name;
  std::function<void(ReleaseHarness &, json &manifest)> breakIt;
  std::string message;
  // How many tool runs happen before the refusal.
  std::size_t toolRuns;
};

void PrintTo(const Refusal &refusal, std::ostream *out) {
  *out << refusal.name;
}

const std::string kCodesign = "The new app failed verification: ";
const std::string kUnexpected = kCodesign + "unexpected app or version";
const std::string kNoWriteAccess =
    "Couldn't install the update: no write access next to "
    "/Applications/Quorin.app";

} // namespace

class UpdateRefusalTest : public ::testing::TestWithParam<Refusal>,
                          protected ReleaseHarness {};

TEST_P(UpdateRefusalTest, EndsInItsTextAndLeavesNothingBehind) {
  json manifest = manifestFor(release);
  GetParam().breakIt(*this, manifest);
  findRelease(manifest);
  downloadAndVerify();

  EXPECT_EQ(published.back(),
            json({{"phase", "error"}, {"message", GetParam().message}}));
  EXPECT_EQ(fake.systemTools.runs.size(), GetParam().toolRuns);
  EXPECT_FALSE(updater.busy);
  EXPECT_FALSE(updater.stagedApp);
  EXPECT_TRUE(updater.manifest);
  EXPECT_TRUE(temporaryFiles().empty());
  EXPECT_FALSE(fake.fileOperations.exists(kStaged));
  EXPECT_EQ(
      fake.fileOperations.nodes.at(std::string(kApp) + "/Contents/MacOS/Quorin")
          .contents,
      "old binary");
  // A mounted image is always detached again.
  if (!mountPoint().empty() &&
      GetParam().message != "Couldn't open the downloaded release image.") {
    EXPECT_EQ(
        fake.systemTools.runs.back(),
        (ToolRun{"/usr/bin/hdiutil", {"detach", "-force", mountPoint()}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, UpdateRefusalTest,
                         ::testing::
                             Values(
                                 Refusal{"NotFound",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.status = 404;
                                         },
                                         "The download failed. Try again.", 0},
                                 Refusal{"Redirected",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.status = 302;
                                         },
                                         "The download failed. Try again.", 0},
                                 Refusal{"TransportError",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.transportError =
                                               "Connection reset";
                                         },
                                         "The download failed. Try again.", 0},
                                 Refusal{"DiskFull",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.diskFull = true;
                                         },
                                         "There isn't enough free disk space "
                                         "for the update.",
                                         0},
                                 Refusal{"OneByteLonger",
                                         [](ReleaseHarness &, json &m) {
                                           m["size"] = m["size"].get<int>() + 1;
                                         },
                                         "The download is damaged (checksum "
                                         "mismatch).",
                                         0},
                                 // A longer body is stopped at the manifest's
                                 // size, whether its length is announced or
                                 // not, and is the wrong release, not a failed
                                 // download.
                                 Refusal{"AnnouncedLonger",
                                         [](ReleaseHarness &, json &m) {
                                           m["size"] = m["size"].get<int>() - 1;
                                         },
                                         "The download is damaged (checksum "
                                         "mismatch).",
                                         0},
                                 Refusal{"GrowsLonger",
                                         [](ReleaseHarness &h, json &m) {
                                           m["size"] = m["size"].get<int>() - 1;
                                           h.release.announced = false;
                                         },
                                         "The download is damaged (checksum "
                                         "mismatch).",
                                         0},
                                 Refusal{"NotFoundWithALongBody",
                                         [](ReleaseHarness &h, json &m) {
                                           m["size"] = 3;
                                           h.release.status = 404;
                                         },
                                         "The download failed. Try again.", 0},
                                 Refusal{"OtherChecksum",
                                         [](ReleaseHarness &, json &m) {
                                           m["sha256"] =
                                               ReleaseHarness::sha256Hex(
                                                   "other");
                                         },
                                         "The download is damaged (checksum "
                                         "mismatch).",
                                         0},
                                 Refusal{"RunningCopyUnsigned",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.runningTeam.reset();
                                         },
                                         kCodesign +
                                             "this copy of Quorin is not "
                                             "signed by its developer",
                                         1},
                                 Refusal{"ImageDoesNotAttach",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.attachStatus = 1;
                                         },
                                         "Couldn't open the downloaded release "
                                         "image.",
                                         2},
                                 Refusal{
                                     "NoQuorinApp",
                                     [](ReleaseHarness &h, json &) {
                                       h.release.appName = "Quorin Beta.app";
                                     },
                                     kCodesign +
                                         "no Quorin.app in the release image",
                                     3},
                                 Refusal{"BrokenSignature",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.verifyStatus = 1;
                                         },
                                         kCodesign + "broken signature", 4},
                                 Refusal{"OtherDeveloper",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.newTeam = "TEAMBBBBBB";
                                         },
                                         kCodesign +
                                             "signed by a different developer",
                                         5},
                                 Refusal{"NewAppUnsigned",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.newTeam.reset();
                                         },
                                         kCodesign +
                                             "signed by a different developer",
                                         5},
                                 Refusal{
                                     "NotNotarized",
                                     [](ReleaseHarness &h, json &) {
                                       h.release.spctlStatus = 3;
                                     },
                                     kCodesign +
                                         "not countersigned by the release key",
                                     6},
                                 Refusal{"NoInfoPlist",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.withInfo = false;
                                         },
                                         kUnexpected, 6},
                                 Refusal{
                                     "OtherIdentifier",
                                     [](ReleaseHarness &h, json &) {
                                       h.release.info["CFBundleIdentifier"] =
                                           "app.other";
                                     },
                                     kUnexpected, 6},
                                 Refusal{
                                     "OtherVersion",
                                     [](ReleaseHarness &h, json &) {
                                       h.release
                                           .info["CFBundleShortVersionString"] =
                                           "1.5.1";
                                     },
                                     kUnexpected, 6},
                                 Refusal{"OtherBuild",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.info["CFBundleVersion"] =
                                               "151";
                                         },
                                         kUnexpected, 6},
                                 Refusal{"AppFolderReadOnly",
                                         [](ReleaseHarness &h, json &) {
                                           h.fake.fileOperations.lockedFolders
                                               .insert("/Applications");
                                         },
                                         kNoWriteAccess, 7},
                                 Refusal{"StagedCopyDoesNotVerify",
                                         [](ReleaseHarness &h, json &) {
                                           h.release.stagedVerifyStatus = 1;
                                         },
                                         kNoWriteAccess, 8}),
                         [](const auto &info) { return info.param.name; });

TEST_F(UpdateDownloadTest, AnOldStagedCopyIsReplaced) {
  fake.fileOperations.addFile(std::string(kStaged) + "/stale", "left over");
  findRelease();
  downloadAndVerify();
  EXPECT_EQ(published.back()["phase"], "ready");
  EXPECT_FALSE(fake.fileOperations.exists(std::string(kStaged) + "/stale"));
}
