/*
 * Drives QuorinUpdater's install step on a fake platform after ReleaseHarness has found,
 * downloaded and verified a release into kStaged. Each test calls installAndRelaunch, advances the
 * fake clock to see when the application terminates, and checks the files, the opened and detached
 * processes, the log and the published states. On the in-place path the staged bundle is swapped
 * with kApp and the new copy is reopened. When that cannot happen in-process, a detached /bin/sh
 * runs installerScript with the parameters that installerParameters returns, and termination comes
 * later. A last test checks how start() reports a failed install named on the command line.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReleaseFixture.h"
#include "shell/PartServices.h"
#include "update/InstallerScript.h"

using nlohmann::json;

namespace {
// The only state a successful or deferred install publishes; a failed relaunch publishes it twice.
const json kRestarting = {{"phase", "restarting"}};
// The running executable, which does the installer's swap.
const std::string kProgram = "/Applications/Quorin.app/Contents/MacOS/Quorin";
} // namespace

// A release is staged; then the page asks for the install.
class UpdateInstallTest : public ::testing::Test, protected ReleaseHarness {
protected:
  void SetUp() override {
    findRelease();
    downloadAndVerify();
    ASSERT_EQ(updater.stagedApp, kStaged);
    // Clearing the states left by finding and downloading means each test sees only what the
    // install step publishes.
    published.clear();
  }

  std::string binaryAt(const std::string &bundle) {
    auto it = fake.files.nodes.find(bundle + "/Contents/MacOS/Quorin");
    // Yields an empty string when the bundle has no binary, so comparing with a binary's contents
    // also checks that the bundle exists.
    return it == fake.files.nodes.end() ? "" : it->second.contents;
  }

  // The installer's arguments after "-c" and the script.
  std::vector<std::string> installerParameters(std::size_t index = 0) {
    // at throws if too few launches were detached, so a test that expects an installer fails
    // loudly when none started; index picks among several launches.
    const auto &launch = fake.processes.detached.at(index);
    EXPECT_EQ(launch.executable, "/bin/sh");
    EXPECT_EQ(launch.arguments.at(0), "-c");
    EXPECT_EQ(launch.arguments.at(1), installerScript);
    return {launch.arguments.begin() + 2, launch.arguments.end()};
  }
};

TEST_F(UpdateInstallTest, NothingStagedDoesNothing) {
  // With nothing staged, installAndRelaunch must leave files, processes and states untouched, even
  // five seconds later.
  updater.stagedApp.reset();
  auto before = fake.files.nodes;
  updater.installAndRelaunch();
  fake.clock.advance(5);
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(fake.files.nodes, before);
  EXPECT_TRUE(fake.processes.opened.empty());
  EXPECT_TRUE(fake.processes.detached.empty());
}

TEST_F(UpdateInstallTest, SwapsInPlaceAndRelaunchesTheNewCopyWithTheOldId) {
  // Whatever moment the process might die at, an app sits at its path.
  bool everMissing = false;
  // afterChange runs after every fake file change, so this records any moment between steps at
  // which kApp is missing.
  fake.files.afterChange = [&] { everMissing |= !fake.files.exists(kApp); };
  // A leftover file in the backup bundle must vanish, showing that the old backup is replaced
  // rather than merged into.
  fake.files.addFile(std::string(kBackup) + "/stale", "x");
  updater.installAndRelaunch();
  EXPECT_FALSE(everMissing);
  EXPECT_EQ(binaryAt(kApp), "new binary");
  EXPECT_EQ(binaryAt(kBackup), "old binary");
  EXPECT_FALSE(fake.files.exists(std::string(kBackup) + "/stale"));
  EXPECT_FALSE(fake.files.exists(kStaged));
  EXPECT_FALSE(updater.stagedApp);
  EXPECT_EQ(published, (std::vector<json>{kRestarting}));
  EXPECT_EQ(fake.processes.opened,
            (std::vector<std::pair<std::string, std::vector<std::string>>>{
                {kApp, {"--quorin-after-update", "4242"}}}));
  // Termination is deferred: it has not happened right after the call, only once 0.05 seconds
  // pass, and no installer is detached on this path.
  EXPECT_FALSE(fake.application.terminated);

  fake.clock.advance(0.05);
  EXPECT_TRUE(fake.application.terminated);
  EXPECT_TRUE(fake.processes.detached.empty());
}

TEST_F(UpdateInstallTest, WithoutAnExchangeTheTwoMovesDoTheSwap) {
  // Without an atomic exchange the updater moves the bundles one at a time, and the end result
  // must match the exchange.
  fake.files.exchangeSupported = false;
  updater.installAndRelaunch();
  EXPECT_EQ(binaryAt(kApp), "new binary");
  EXPECT_EQ(binaryAt(kBackup), "old binary");
  fake.clock.advance(0.05);
  EXPECT_TRUE(fake.application.terminated);
}

TEST_F(UpdateInstallTest, ARunningBundleThatCannotMoveIsSwappedAfterExit) {
  // A locked /Applications stops the running bundle from moving, so nothing is reopened and the
  // whole swap is left to the detached installer.
  fake.files.lockedFolders.insert("/Applications");
  updater.installAndRelaunch();
  EXPECT_EQ(binaryAt(kApp), "old binary");
  EXPECT_EQ(updater.stagedApp, kStaged);
  EXPECT_TRUE(fake.processes.opened.empty());
  EXPECT_EQ(installerParameters(),
            (std::vector<std::string>{"quorin-updater", "4242", kApp, kStaged,
                                      kBackup, kProgram}));
  EXPECT_EQ(published, (std::vector<json>{kRestarting}));

  // The process ends only at 0.3 seconds, later than the 0.05 of the in-place path; 0.29 is still
  // too early.
  fake.clock.advance(0.29);
  EXPECT_FALSE(fake.application.terminated);
  fake.clock.advance(0.01);
  EXPECT_TRUE(fake.application.terminated);
}

TEST_F(UpdateInstallTest, AStagedAppThatCannotMoveInPutsTheOldBundleBack) {
  fake.files.exchangeSupported = false;
  // Only the move of the staged bundle into kApp fails, so the old bundle, already moved to
  // kBackup, must be moved back.
  fake.files.failingMoves.insert({kStaged, kApp});
  updater.installAndRelaunch();
  EXPECT_EQ(binaryAt(kApp), "old binary");
  EXPECT_EQ(binaryAt(kStaged), "new binary");
  EXPECT_FALSE(fake.files.exists(kBackup));
  // Parameter 3 is the staged path, so the installer still has a bundle to swap in.
  EXPECT_EQ(installerParameters()[3], kStaged);
  fake.clock.advance(0.3);
  EXPECT_TRUE(fake.application.terminated);
}

TEST_F(UpdateInstallTest, AFailedLaunchIsLoggedAndLeftToTheInstaller) {
  // The swap succeeds but reopening the new app fails; the updater logs the error and falls back
  // to the installer.
  fake.processes.openFailure = "Permission denied";
  updater.installAndRelaunch();
  fake.clock.advance(0.05);
  EXPECT_EQ(fake.log.lines,
            (std::vector<std::string>{"[Quorin] update relaunch failed: "
                                      "Permission denied"}));
  // Nothing left to swap: the installer only reopens the new app.
  EXPECT_EQ(installerParameters(),
            (std::vector<std::string>{"quorin-updater", "4242", kApp, "",
                                      kBackup, kProgram}));
  // The fallback publishes restarting a second time, and termination moves from 0.05 to the
  // installer's 0.3 seconds.
  EXPECT_EQ(published, (std::vector<json>{kRestarting, kRestarting}));
  EXPECT_FALSE(fake.application.terminated);
  fake.clock.advance(0.3);
  EXPECT_TRUE(fake.application.terminated);
}

TEST_F(UpdateInstallTest, AnInstallerThatCannotStartKeepsTheAppRunning) {
  fake.files.lockedFolders.insert("/Applications");
  // Both the in-process swap and the installer launch fail, which leaves an error state as the
  // only outcome.
  fake.processes.detachedFailure = "No such file or directory";
  updater.installAndRelaunch();
  fake.clock.advance(5);
  // The release is still staged, so the page offers the install again.
  EXPECT_EQ(published,
            (std::vector<json>{{{"phase", "error"},
                                {"message", "Couldn't install the update: "
                                            "couldn't start the installer"},
                                {"staged", "1.5.0"}}}));
  EXPECT_FALSE(fake.application.terminated);
  EXPECT_EQ(updater.stagedApp, kStaged);

  // The page may ask again.
  fake.files.lockedFolders.clear();
  fake.processes.detachedFailure.reset();
  // Once the failures clear, a second call on the still-staged bundle installs in place and
  // terminates after 0.05 seconds.
  updater.installAndRelaunch();
  fake.clock.advance(0.05);
  EXPECT_TRUE(fake.application.terminated);
}

TEST(InstallerScript, HasNoFinalLineFeed) {
  std::string script = installerScript;
  // The script reaches sh as a single -c argument; this checks that its last character is not a
  // line feed.
  EXPECT_NE(script.back(), '\n');
}

TEST(UpdateAfterFailedInstall, TheReopenedCopyShowsTheInstallError) {
  FakePlatform fake;
  fake.bundle.path = "/Applications/Quorin.app";
  // This flag, given to a copy reopened after a failed install, makes start() publish an error
  // that names the bundle path.
  fake.processes.commandLine = {"--quorin-update-failed"};
  auto updater = QuorinUpdater::create(updaterServices(fake.platform));
  updater->start();
  const json failed = {{"phase", "error"},
                       {"message", "Couldn't install the update: couldn't "
                                   "replace /Applications/Quorin.app"}};
  EXPECT_EQ(updater->state, failed);
  // Started again when the settings change: the state stays what it is.
  updater->state = kRestarting;
  updater->start();
  EXPECT_EQ(updater->state, kRestarting);

  fake.processes.commandLine = {};
  auto plain = QuorinUpdater::create(updaterServices(fake.platform));
  plain->start();
  // Without the flag, a fresh updater starts idle.
  EXPECT_EQ(plain->state, json({{"phase", "idle"}}));
}
