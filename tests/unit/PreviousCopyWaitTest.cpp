/*
 * Tests the start-up wait that reads a process number from the command line, polls until that
 * process ends or twenty seconds pass, then deletes the backup bundle and calls back on the main
 * queue. The fixture feeds the arguments in through the fake process list. It records the fake
 * clock's time at completion, with -1 meaning not yet completed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakePlatform.h"
#include "update/PreviousCopyWait.h"

// A copy started by the updater waits for the one it replaces, then removes
// the replaced bundle; every other start goes on at once.

namespace {

constexpr const char *kBackup = "/Applications/.Quorin-previous.app";

struct PreviousCopyWaitTest : ::testing::Test {
  PreviousCopyWaitTest() {
    fake.bundle.path = "/Applications/Quorin.app";
    // Adding a file inside the backup bundle makes the bundle exist, so the tests can check
    // whether it was removed.
    fake.files.addFile(std::string(kBackup) + "/Contents/Info.plist", "{}");
  }

  void start(std::vector<std::string> arguments) {
    fake.processes.commandLine = std::move(arguments);
    // The callback must run on the main queue, never on the background one, and never before
    // waitForPreviousCopy returns.
    PreviousCopy::waitForPreviousCopy({.mainQueue = fake.mainQueue,
                                       .background = fake.background,
                                       .processes = fake.processes,
                                       .files = fake.files,
                                       .bundle = fake.bundle},
                                      [this] {
                                        EXPECT_FALSE(fake.clock.onBackground());
                                        completedAt = fake.clock.now();
                                      });
    EXPECT_LT(completedAt, 0) << "completed inside the call";
  }

  FakePlatform fake;
  double completedAt = -1;
};

} // namespace

TEST_F(PreviousCopyWaitTest, ArgumentsThatNameNoProcessStartAtOnce) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--quorin-after-update"},
      {"--quorin-after-update", "0"},
      {"--quorin-after-update", "-12"},
      {"--quorin-after-update", "abc"},
      {"--quorin-after-update", "12x"},
      {"--quorin-after-update", ""},
      {"--quorin-after-update", "++12"},
      {"--quorin-after-update", "99999999999"},
      {"--other", "12"},
  };
  // Process 12 is running, yet no case waits. None of them names a usable number, so the liveness
  // check count stays 0 and the bundle is kept.
  fake.processes.running = {12};
  for (const auto &arguments : cases) {
    completedAt = -1;
    start(arguments);
    fake.clock.runUntilIdle();
    // The clock has not moved, so completing at once reads as time 0.
    EXPECT_EQ(completedAt, 0) << ::testing::PrintToString(arguments);
    EXPECT_TRUE(fake.files.exists(kBackup));
  }
  EXPECT_EQ(fake.processes.livenessChecks, 0);
}

TEST(ReplacedProcess, ReadsASigned32BitNumberAfterTheFirstFlag) {
  using PreviousCopy::replacedProcess;
  // A leading plus is accepted and 2147483647 is the largest value that fits, while 2147483648 is
  // refused. The first flag wins, and a leading space is refused.
  EXPECT_EQ(replacedProcess({"--quorin-after-update", "+12"}), 12);
  EXPECT_EQ(replacedProcess({"x", "--quorin-after-update", "2147483647"}),
            2147483647);
  EXPECT_EQ(replacedProcess({"--quorin-after-update", "2147483648"}),
            std::nullopt);
  EXPECT_EQ(replacedProcess(
                {"--quorin-after-update", "7", "--quorin-after-update", "8"}),
            7);
  EXPECT_EQ(replacedProcess({"--quorin-after-update", " 7"}), std::nullopt);
}

TEST_F(PreviousCopyWaitTest, WaitsForTheReplacedProcessThenRemovesItsBundle) {
  fake.processes.running = {321};
  start({"--quorin-after-update", "321"});
  // Checks come a tenth of a second apart: once the process is gone after 1.05 s, the next check
  // at 1.1 s sees this and completes.
  fake.clock.advance(1.05);
  EXPECT_LT(completedAt, 0);
  EXPECT_TRUE(fake.files.exists(kBackup));

  fake.processes.running.clear();
  fake.clock.advance(0.1);
  EXPECT_NEAR(completedAt, 1.1, 1e-9);
  EXPECT_FALSE(fake.files.exists(kBackup));
}

TEST_F(PreviousCopyWaitTest, AProcessThatNeverEndsIsGivenTwentySeconds) {
  fake.processes.running = {321};
  start({"--quorin-after-update", "321"});
  fake.clock.advance(19.95);
  EXPECT_LT(completedAt, 0);
  fake.clock.advance(0.1);
  // The process is still running at 19.95 s. The limit ends the wait at 20 s, and the bundle is
  // removed anyway.
  EXPECT_NEAR(completedAt, 20, 1e-9);
  EXPECT_FALSE(fake.files.exists(kBackup));
  // About ten checks a second.
  EXPECT_NEAR(fake.processes.livenessChecks, 201, 1);
}

TEST_F(PreviousCopyWaitTest,
       AnEndedProcessStartsAtOnceAndStillRemovesTheBundle) {
  // fake.processes.running is left empty here, so 321 counts as ended at the first check.
  start({"--quorin-after-update", "321"});
  fake.clock.runUntilIdle();
  EXPECT_EQ(completedAt, 0);
  EXPECT_FALSE(fake.files.exists(kBackup));
}
