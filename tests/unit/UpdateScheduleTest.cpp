#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ControllerUpdateFixture.h"
#include "UpdateFixture.h"
#include "settings/SettingDefaults.h"
#include "update/QuorinUpdater.h"
#include "update/UpdateSchedule.h"

using nlohmann::json;

namespace {

// The automatic checks on top of the updater harness.
struct ScheduleHarness : UpdateHarness {
  void restart(bool autoUpdate = true) {
    schedule.restart(fake.mainQueue, autoUpdate, ownedUpdater);
  }

  // The times (virtual seconds) at which requests went out.
  std::vector<double> requestTimes() const {
    std::vector<double> times;
    for (const SentRequest &sent : fake.http.requests)
      times.push_back(sent.sentAt);
    return times;
  }

  UpdateSchedule schedule;
};

class UpdateScheduleTest : public ::testing::Test, protected ScheduleHarness {};

// The controller's own updater and schedule, reached through the page.
class ControllerUpdatesTest : public ::testing::Test,
                              protected ControllerUpdateHarness {};

const json kCurrent = {{"phase", "current"}, {"version", "1.4.0"}};

} // namespace

TEST_F(ControllerUpdatesTest,
       ForwardsEveryStateToThePageWhileTheControllerLives) {
  start();
  takeCommands();
  post({{"type", "updateCheck"}});
  fake.clock.advance(1);
  EXPECT_EQ(takeUpdateStates(),
            (std::vector<json>{{{"phase", "checking"}}, kCurrent}));

  app.reset();
  post({{"type", "updateCheck"}});
  fake.clock.advance(4000);
  EXPECT_EQ(updateRequestTimes().size(), 1u);
  EXPECT_TRUE(web().scripts.empty());
}

TEST_F(ControllerUpdatesTest, RegistersTheSettingDefaultsBeforeReadingThem) {
  start();
  EXPECT_EQ(fake.userDefaults.registered.at("quorin.autoUpdate"),
            platform::DefaultsValue(true));
  // The whole dictionary the settings register.
  EXPECT_EQ(fake.userDefaults.registered, settingDefaults());
  // A fresh installation checks automatically.
  ASSERT_TRUE(dueCheckTimer());
  fake.clock.advance(31);
  ASSERT_EQ(updateRequestTimes().size(), 1u);
  EXPECT_NEAR(updateRequestTimes()[0], 30, 0.002);
}

TEST_F(UpdateScheduleTest, DueChecksRunAfter30SecondsThenWithTheTimer) {
  restart();
  ASSERT_EQ(fake.mainQueue.timers.size(), 1u);
  EXPECT_EQ(schedule.updateTimer, fake.mainQueue.timers[0]);
  EXPECT_EQ(fake.mainQueue.timers[0]->interval, 1800);
  EXPECT_EQ(fake.mainQueue.timers[0]->tolerance, 120);

  fake.clock.advance(29.999);
  EXPECT_TRUE(fake.http.requests.empty());
  fake.clock.advance(5400 - 29.999);
  EXPECT_EQ(requestTimes(), (std::vector<double>{30, 1800, 3600, 5400}));
  // Silent checks that find nothing newer publish nothing.
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(lastUpdateCheck(), kEpoch + 5400);
}

TEST(UpdateSpacingTest, ManualCheckShortlyBeforeAFiringMakesItDoNothing) {
  struct Case {
    double manualAt; // after the firing at 1800 s
    std::vector<double> expected;
  };
  // The firing at 3600 s runs only when the last check started more than
  // 1740 s before it.
  const std::vector<Case> cases = {
      {1860, {30, 1800, 1860, 5400}},
      {1859.9, {30, 1800, 1859.9, 3600, 5400}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.manualAt);
    ScheduleHarness h;
    h.restart();
    h.fake.clock.advance(c.manualAt);
    h.updater.check();
    h.fake.clock.advance(5400 - c.manualAt);
    std::vector<double> times = h.requestTimes();
    ASSERT_EQ(times.size(), c.expected.size());
    for (std::size_t i = 0; i < times.size(); ++i)
      EXPECT_NEAR(times[i], c.expected[i], 1e-6);
  }
}

TEST_F(UpdateScheduleTest, FirstDueCheckSkipsWhenTheLastCheckIsRecent) {
  fake.userDefaults.set("quorin.lastUpdateCheck", kEpoch - 1000);
  restart();
  fake.clock.advance(1800);
  // At 30 s the last check is 1030 s old; at 1800 s it is 2800 s old.
  EXPECT_EQ(requestTimes(), std::vector<double>{1800});
}

TEST_F(ControllerUpdatesTest, AutoUpdateOffStopsTheTimerButKeepsTheForwarding) {
  start();
  fake.clock.advance(31);
  auto firstTimer = dueCheckTimer();
  ASSERT_TRUE(firstTimer);
  ASSERT_EQ(updateRequestTimes().size(), 1u);
  std::size_t timers = fake.mainQueue.timers.size();

  setAutoUpdate(false);
  EXPECT_FALSE(firstTimer->isValid());
  EXPECT_FALSE(dueCheckTimer());
  EXPECT_EQ(fake.mainQueue.timers.size(), timers);
  fake.clock.advance(10000);
  EXPECT_EQ(updateRequestTimes().size(), 1u);

  // Checks from the page still run and reach it.
  takeCommands();
  post({{"type", "updateCheck"}});
  fake.clock.advance(1);
  EXPECT_EQ(updateRequestTimes().size(), 2u);
  auto states = takeUpdateStates();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), kCurrent);
}

TEST_F(UpdateScheduleTest, StartingAgainReplacesTheTimer) {
  restart();
  fake.clock.advance(100);
  restart();
  ASSERT_EQ(fake.mainQueue.timers.size(), 2u);
  EXPECT_FALSE(fake.mainQueue.timers[0]->isValid());
  EXPECT_EQ(schedule.updateTimer, fake.mainQueue.timers[1]);
  fake.clock.advance(1800);
  // 30 s, then the new timer at 1900 s; the second delayed check at 130 s
  // found the check at 30 s too recent.
  EXPECT_EQ(requestTimes(), (std::vector<double>{30, 1900}));
}

TEST_F(UpdateScheduleTest, NoDueCheckRunsOnceAReleaseIsStaged) {
  restart();
  updater.stagedApp = "/Applications/.Quorin-update.app";
  fake.clock.advance(4000);
  EXPECT_TRUE(fake.http.requests.empty());
}

TEST_F(ControllerUpdatesTest, DownloadAndInstallWithNothingFoundDoNothing) {
  start();
  takeCommands();
  post({{"type", "updateDownload"}});
  post({{"type", "updateInstall"}});
  fake.clock.advance(1);
  EXPECT_TRUE(updateRequestTimes().empty());
  EXPECT_TRUE(fake.http.downloadRequests.empty());
  EXPECT_TRUE(fake.processes.detached.empty());
  EXPECT_TRUE(takeUpdateStates().empty());
  // The settings still see the updater idle.
  post({{"type", "settingsGet"}});
  fake.clock.runUntilIdle();
  auto sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["update"], (json{{"phase", "idle"}}));
}
