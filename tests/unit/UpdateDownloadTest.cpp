/*
 * Tests the updater's download step through ReleaseHarness, which supplies the fake platform, a
 * release description and `published`, the list of status objects the updater reports. A test
 * calls findRelease so the updater knows a newer manifest, then download; advancing the fake clock
 * delivers the HTTP answer, after which the updater publishes verifying and ready, or error with a
 * message, and stages the new app at kStaged. UpdateRefusalTest breaks one or two parts of the
 * release or manifest per case and checks the final message, whether the image was opened, and
 * that no staged copy, temporary file or changed running binary remains.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReleaseFixture.h"

using nlohmann::json;

// ReleaseHarness is a protected base so test bodies use its members, such as updater, fake and
// published, directly.
class UpdateDownloadTest : public ::testing::Test, protected ReleaseHarness {};

TEST_F(UpdateDownloadTest, DownloadsVerifiesAndStagesNextToTheRunningApp) {
  // findRelease must come first; without a known newer release download does nothing.
  findRelease();
  // download publishes progress 0.0 at once and stays busy until verification ends.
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
  // One clock step delivers the body, and verifying and ready follow within it.
  EXPECT_EQ(
      published,
      (std::vector<json>{
          {{"phase", "downloading"}, {"version", "1.5.0"}, {"progress", 0.0}},
          {{"phase", "verifying"}, {"version", "1.5.0"}},
          {{"phase", "ready"}, {"version", "1.5.0"}}}));
  EXPECT_FALSE(updater.busy);
  // stagedApp holds the path of the verified copy.
  EXPECT_EQ(updater.stagedApp, kStaged);

  // The image was opened once, into a temporary folder that is gone again
  // with the image, and the staged copy holds the release under its seal.
  EXPECT_EQ(fake.releaseImages.extractions, 1);
  // verifySeal returns nullopt when the staged copy matches its seal.
  EXPECT_EQ(::release::verifySeal(fake.files, kStaged), std::nullopt);
  EXPECT_EQ(fake.files.nodes.at(std::string(kStaged) + "/Contents/MacOS/Quorin")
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
  // downloadDelay holds the answer back for 10 seconds, so the 0.2-second progress timer reports
  // several times first.
  fake.http.downloadDelay = 10;
  updater.download();
  auto task = fake.http.downloads.at(0).lock();
  ASSERT_TRUE(task);
  struct Step {
    std::int64_t received, expected;
    double progress;
  };
  // Progress is received over expected when expected is positive, otherwise over the manifest
  // size, capped at 1: 5 of 25 is 0.2, 10 with expected 0 is 10/25 = 0.4, 50 of 200 is 0.25 and
  // 300 of 200 is 1.0.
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
  // All reports come from one repeating timer.
  ASSERT_EQ(fake.mainQueue.timers.size(), 1u);
  EXPECT_EQ(fake.mainQueue.timers[0]->interval, 0.2);
  // One report per step plus the 0.0 sent when the download started: seven.
  EXPECT_EQ(published.size(), steps.size() + 1);

  // The delayed answer arrives, the timer is invalidated and the download ends ready.
  fake.clock.advance(10);
  EXPECT_FALSE(fake.mainQueue.timers[0]->isValid());
  EXPECT_EQ(published.back()["phase"], "ready");
}

TEST_F(UpdateDownloadTest, DoesNothingWithoutANewerReleaseOrWhileBusy) {
  // Without findRelease there is no manifest, so nothing is published.
  updater.download();
  EXPECT_TRUE(published.empty());

  findRelease();
  // While the check is in flight the updater is busy, so download is ignored and only checking is
  // published.
  updater.check();
  updater.download();
  EXPECT_EQ(published, (std::vector<json>{{{"phase", "checking"}}}));
  EXPECT_TRUE(fake.http.downloadRequests.empty());

  fake.clock.advance(1);
  published.clear();
  // After the check has landed, the first download starts the one request; the second download and
  // the check add none.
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
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // which it does not accept.
  for (auto &c : upper)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  // Uppercasing the manifest's checksum must still reach ready, so the comparison ignores case.
  manifest["sha256"] = upper;
  findRelease(manifest);
  downloadAndVerify();
  EXPECT_EQ(published.back()["phase"], "ready");
}

namespace {

// One way a release is refused. breakIt alters the harness or the manifest before findRelease;
// message is the expected final error text; the test name comes from name.
struct Refusal {
  std::string name;
  std::function<void(ReleaseHarness &, json &manifest)> breakIt;
  std::string message;
  // Whether the refusal comes after the image was opened.
  bool opened;
};

// gtest finds PrintTo by argument-dependent lookup and uses it to show a parameter in failure
// output; printing the name avoids a byte dump of the struct.
void PrintTo(const Refusal &refusal, std::ostream *out) {
  *out << refusal.name;
}

// Prefix shared by the verification messages.
const std::string kCodesign = "The new app failed verification: ";
const std::string kUnexpected = kCodesign + "unexpected app or version";
const std::string kNoWriteAccess =
    "Couldn't install the update: no write access next to "
    "/Applications/Quorin.app";

} // namespace

class UpdateRefusalTest : public ::testing::TestWithParam<Refusal>,
                          protected ReleaseHarness {};

TEST_P(UpdateRefusalTest, EndsInItsTextAndLeavesNothingBehind) {
  // The manifest is built from the healthy release, broken by the case, then handed to
  // findRelease, so the break reaches the updater.
  json manifest = manifestFor(release);
  GetParam().breakIt(*this, manifest);
  findRelease(manifest);
  downloadAndVerify();

  EXPECT_EQ(published.back(),
            json({{"phase", "error"}, {"message", GetParam().message}}));
  // opened says whether an extraction of the image was attempted.
  EXPECT_EQ(fake.releaseImages.extractions, GetParam().opened ? 1 : 0);
  EXPECT_FALSE(updater.busy);
  EXPECT_FALSE(updater.stagedApp);
  // The manifest survives the refusal while busy and stagedApp are cleared.
  EXPECT_TRUE(updater.manifest);
  EXPECT_TRUE(temporaryFiles().empty());
  EXPECT_FALSE(fake.files.exists(kStaged));
  // The running app's binary still holds its old contents.
  EXPECT_EQ(fake.files.nodes.at(std::string(kApp) + "/Contents/MacOS/Quorin")
                .contents,
            "old binary");
}

using H = ReleaseHarness;

// Message texts shared by several cases.
const std::string kDamaged = "The download is damaged (checksum mismatch).";
const std::string kFailed = "The download failed. Try again.";
const std::string kBroken = kCodesign + "broken signature";
const std::string kOtherDeveloper =
    kCodesign + "signed by a different developer";
const std::string kNotCountersigned =
    kCodesign + "not countersigned by the release key";

// In the order of the checks; the cases that break two things show which
// check comes first.
INSTANTIATE_TEST_SUITE_P(Releases, UpdateRefusalTest,
                         ::testing::Values(Refusal{"NotFound",
                                                   [](H &h, json &) {
                                                     // A 404 fails as a download error before any body
                                                     // check.
                                                     h.release.status = 404;
                                                   },
                                                   kFailed, false},
                                           Refusal{"Redirected",
                                                   [](H &h, json &) {
                                                     // A redirect status counts as a failed download.
                                                     h.release.status = 302;
                                                   },
                                                   kFailed, false},
                                           Refusal{"TransportError",
                                                   [](H &h, json &) {
                                                     // A transport error gives the same text as a bad
                                                     // status.
                                                     h.release.transportError =
                                                         "Connection reset";
                                                   },
                                                   kFailed, false},
                                           Refusal{"DiskFull",
                                                   [](H &h, json &) {
                                                     // A full disk has its own message and is found
                                                     // before the image is opened.
                                                     h.release.diskFull = true;
                                                   },
                                                   "There isn't enough free "
                                                   "disk space for the update.",
                                                   false},
                                           Refusal{"OneByteLonger",
                                                   [](H &, json &m) {
                                                     // The manifest expects one byte more than the body
                                                     // holds, so the short body is reported as damaged.
                                                     m["size"] =
                                                         m["size"].get<int>() +
                                                         1;
                                                   },
                                                   kDamaged, false},
                                           // A longer body is stopped at the
                                           // manifest's size, whether its
                                           // length is announced or not, and is
                                           // the wrong release, not a failed
                                           // download.
                                           Refusal{"AnnouncedLonger",
                                                   [](H &, json &m) {
                                                     // The announced length exceeds the manifest size by
                                                     // one; the body is cut off and reported as damaged.
                                                     m["size"] =
                                                         m["size"].get<int>() -
                                                         1;
                                                   },
                                                   kDamaged, false},
                                           Refusal{"GrowsLonger",
                                                   [](H &h, json &m) {
                                                     m["size"] =
                                                         m["size"].get<int>() -
                                                         1;
                                                     // Without an announced length the body is stopped as
                                                     // it grows past the manifest size.
                                                     h.release.announced =
                                                         false;
                                                   },
                                                   kDamaged, false},
                                           Refusal{"NotFoundWithALongBody",
                                                   [](H &h, json &m) {
                                                     // Both the size and the status are wrong; the
                                                     // failed-download text shows the status is checked
                                                     // before the length.
                                                     m["size"] = 3;
                                                     h.release.status = 404;
                                                   },
                                                   kFailed, false},
                                           Refusal{"OtherChecksum",
                                                   [](H &, json &m) {
                                                     // A checksum of other bytes fails as damaged.
                                                     m["sha256"] =
                                                         H::sha256Hex("other");
                                                   },
                                                   kDamaged, false},
                                           Refusal{
                                               "RunningCopyUnsigned",
                                               [](H &h, json &) {
                                                 // The running copy's own signature is checked before
                                                 // the image is opened, so opened is false.
                                                 h.release.runningSigned =
                                                     false;
                                               },
                                               kCodesign +
                                                   "this copy of Quorin is not "
                                                   "signed by its developer",
                                               false},
                                           Refusal{"ImageDoesNotOpen",
                                                   [](H &h, json &) {
                                                     // An image that fails to open still counts as one
                                                     // extraction attempt.
                                                     h.release.opens = false;
                                                   },
                                                   "Couldn't open the "
                                                   "downloaded release image.",
                                                   true},
                                           Refusal{
                                               "NoQuorinApp",
                                               [](H &h, json &) {
                                                 // The absent app is reported before the change after
                                                 // sealing.
                                                 h.release.appName =
                                                     "Quorin Beta.app";
                                                 h.release.changedAfterSealing =
                                                     true;
                                               },
                                               kCodesign + "no Quorin.app in "
                                                           "the release image",
                                               true},
                                           Refusal{
                                               "ChangedAfterSealing",
                                               [](H &h, json &) {
                                                 h.release.changedAfterSealing =
                                                     true;
                                                 // A broken seal is reported before the signer is
                                                 // compared.
                                                 h.release.signer = H::Signer::
                                                     anotherDeveloper;
                                               },
                                               kBroken, true},
                                           Refusal{"NewAppUnsigned",
                                                   [](H &h, json &) {
                                                     // An unsigned new app gets the same text as a broken
                                                     // seal.
                                                     h.release.signer =
                                                         H::Signer::nobody;
                                                   },
                                                   kBroken, true},
                                           Refusal{
                                               "OtherDeveloper",
                                               [](H &h, json &) {
                                                 // The developer is compared before the
                                                 // countersignature.
                                                 h.release.signer = H::Signer::
                                                     anotherDeveloper;
                                                 h.release.countersigner =
                                                     H::Countersigner::nobody;
                                               },
                                               kOtherDeveloper, true},
                                           Refusal{
                                               "NotCountersigned",
                                               [](H &h, json &) {
                                                 // The countersignature is checked before the
                                                 // Info.plist build number.
                                                 h.release.countersigner =
                                                     H::Countersigner::nobody;
                                                 h.release
                                                     .info["CFBundleVersion"] =
                                                     "151";
                                               },
                                               kNotCountersigned, true},
                                           Refusal{"CountersignedByAnotherKey",
                                                   [](H &h, json &) {
                                                     // A countersignature by a key other than the release
                                                     // key is refused like a missing one.
                                                     h.release.countersigner =
                                                         H::Countersigner::
                                                             anotherKey;
                                                   },
                                                   kNotCountersigned, true},
                                           Refusal{"NoInfoPlist",
                                                   [](H &h, json &) {
                                                     // A release without Info.plist cannot show its
                                                     // identity and is refused as unexpected.
                                                     h.release.withInfo = false;
                                                   },
                                                   kUnexpected, true},
                                           Refusal{"OtherIdentifier",
                                                   [](H &h, json &) {
                                                     // The adjacent literals join into
                                                     // CFBundleIdentifier; an unexpected identifier is
                                                     // refused.
                                                     h.release
                                                         .info["CFBundleIdentif"
                                                               "ier"] =
                                                         "app.other";
                                                   },
                                                   kUnexpected, true},
                                           Refusal{"OtherVersion",
                                                   [](H &h, json &) {
                                                     // 1.5.1 differs from the manifest's 1.5.0.
                                                     h.release
                                                         .info["CFBundleShortVe"
                                                               "rsionString"] =
                                                         "1.5.1";
                                                   },
                                                   kUnexpected, true},
                                           Refusal{"OtherBuild",
                                                   [](H &h, json &) {
                                                     // A wrong build number is reported before write
                                                     // access to /Applications is tested.
                                                     h.release.info
                                                         ["CFBundleVersion"] =
                                                         "151";
                                                     h.fake.files.lockedFolders
                                                         .insert(
                                                             "/Applications");
                                                   },
                                                   kUnexpected, true},
                                           Refusal{"AppFolderReadOnly",
                                                   [](H &h, json &) {
                                                     // A read-only folder beside the running app blocks
                                                     // staging.
                                                     h.fake.files.lockedFolders
                                                         .insert(
                                                             "/Applications");
                                                   },
                                                   kNoWriteAccess, true},
                                           Refusal{
                                               "StagedCopyDoesNotVerify",
                                               [](H &h, json &) {
                                                 // A staged copy that differs after copying gets the
                                                 // same text as missing write access.
                                                 h.release.copyChangesOnTheWay =
                                                     true;
                                               },
                                               kNoWriteAccess, true}),
                         [](const auto &info) { return info.param.name; });

TEST_F(UpdateDownloadTest, AnOldStagedCopyIsReplaced) {
  // A leftover file in the staging folder is gone after a new download, so the staged copy
  // replaces the old folder instead of merging into it.
  fake.files.addFile(std::string(kStaged) + "/stale", "left over");
  findRelease();
  downloadAndVerify();
  EXPECT_EQ(published.back()["phase"], "ready");
  EXPECT_FALSE(fake.files.exists(std::string(kStaged) + "/stale"));
}
