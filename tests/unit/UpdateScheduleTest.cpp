#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "UpdateFixture.h"
#include "bridge/PageScripts.h"
#include "settings/SettingDefaults.h"
#include "shell/AppDelegate.h"
#include "update/QuorinUpdater.h"

using nlohmann::json;

// The controller's automatic checks on top of the updater harness; the page
// is a fake web view that records every script.
struct ScheduleHarness : UpdateHarness {
  ScheduleHarness() {
    app->channel.attach(webView);
    app->updater = ownedUpdater;
  }

  // The times (virtual seconds) at which requests went out.
  std::vector<double> requestTimes() const {
    std::vector<double> times;
    for (const SentRequest &sent : fake.http.requests)
      times.push_back(sent.sentAt);
    return times;
  }

  static std::string updateCommand(const json &state) {
    return *PageScripts::command({{"action", "update"}, {"state", state}});
  }

  std::shared_ptr<AppDelegate> app = AppDelegate::create(fake.platform);
  std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
};

class UpdateScheduleTest : public ::testing::Test, protected ScheduleHarness {};

TEST_F(UpdateScheduleTest, ForwardsEveryStateToThePageWhileTheControllerLives) {
  app->startUpdateChecks();
  updater.check();
  fake.clock.advance(1);
  EXPECT_EQ(webView->scripts,
            (std::vector<std::string>{
                updateCommand({{"phase", "checking"}}),
                updateCommand({{"phase", "current"}, {"version", "1.4.0"}})}));

  app.reset();
  updater.check();
  fake.clock.advance(1);
  EXPECT_EQ(webView->scripts.size(), 2u);
  EXPECT_EQ(updater.state["phase"], "current");
}

TEST_F(UpdateScheduleTest, RegistersTheSettingDefaultsBeforeReadingThem) {
  app->startUpdateChecks();
  EXPECT_EQ(fake.userDefaults.registered.at("quorin.autoUpdate"),
            platform::DefaultsValue(true));
  // The whole dictionary the settings register.
  EXPECT_EQ(fake.userDefaults.registered, settingDefaults());
  // A fresh installation checks automatically.
  ASSERT_TRUE(app->updateSchedule.updateTimer);
}

TEST_F(UpdateScheduleTest, DueChecksRunAfter30SecondsThenWithTheTimer) {
  app->startUpdateChecks();
  ASSERT_EQ(fake.mainQueue.timers.size(), 1u);
  EXPECT_EQ(app->updateSchedule.updateTimer, fake.mainQueue.timers[0]);
  EXPECT_EQ(fake.mainQueue.timers[0]->interval, 1800);
  EXPECT_EQ(fake.mainQueue.timers[0]->tolerance, 120);

  fake.clock.advance(29.999);
  EXPECT_TRUE(fake.http.requests.empty());
  fake.clock.advance(5400 - 29.999);
  EXPECT_EQ(requestTimes(), (std::vector<double>{30, 1800, 3600, 5400}));
  // Silent checks that find nothing newer tell the page nothing.
  EXPECT_TRUE(webView->scripts.empty());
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
    h.app->startUpdateChecks();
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
  app->startUpdateChecks();
  fake.clock.advance(1800);
  // At 30 s the last check is 1030 s old; at 1800 s it is 2800 s old.
  EXPECT_EQ(requestTimes(), std::vector<double>{1800});
}

TEST_F(UpdateScheduleTest, AutoUpdateOffStopsTheTimerButKeepsTheForwarding) {
  app->startUpdateChecks();
  fake.clock.advance(31);
  auto firstTimer = fake.mainQueue.timers.at(0);
  ASSERT_EQ(fake.http.requests.size(), 1u);

  fake.userDefaults.set("quorin.autoUpdate", false);
  app->startUpdateChecks();
  EXPECT_FALSE(firstTimer->isValid());
  EXPECT_FALSE(app->updateSchedule.updateTimer);
  EXPECT_EQ(fake.mainQueue.timers.size(), 1u);
  fake.clock.advance(10000);
  EXPECT_EQ(fake.http.requests.size(), 1u);

  // Checks from the page still run and reach it.
  updater.check();
  fake.clock.advance(1);
  EXPECT_EQ(fake.http.requests.size(), 2u);
  EXPECT_EQ(webView->scripts.back(),
            updateCommand({{"phase", "current"}, {"version", "1.4.0"}}));
}

TEST_F(UpdateScheduleTest, StartingAgainReplacesTheTimer) {
  app->startUpdateChecks();
  fake.clock.advance(100);
  app->startUpdateChecks();
  ASSERT_EQ(fake.mainQueue.timers.size(), 2u);
  EXPECT_FALSE(fake.mainQueue.timers[0]->isValid());
  EXPECT_EQ(app->updateSchedule.updateTimer, fake.mainQueue.timers[1]);
  fake.clock.advance(1800);
  // 30 s, then the new timer at 1900 s; the second delayed check at 130 s
  // found the check at 30 s too recent.
  EXPECT_EQ(requestTimes(), (std::vector<double>{30, 1900}));
}

TEST_F(UpdateScheduleTest, NoDueCheckRunsOnceAReleaseIsStaged) {
  app->startUpdateChecks();
  updater.stagedApp = "/Applications/.Quorin-update.app";
  fake.clock.advance(4000);
  EXPECT_TRUE(fake.http.requests.empty());
}

TEST_F(UpdateScheduleTest, DownloadAndInstallWithNothingFoundDoNothing) {
  app->startUpdateChecks();
  updater.download();
  updater.installAndRelaunch();
  fake.clock.advance(1);
  EXPECT_TRUE(fake.http.requests.empty());
  EXPECT_TRUE(fake.http.downloadRequests.empty());
  EXPECT_TRUE(fake.processes.detached.empty());
  EXPECT_TRUE(webView->scripts.empty());
  EXPECT_EQ(updater.state, json({{"phase", "idle"}}));
}
