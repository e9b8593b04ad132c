#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ControllerFixture.h"

namespace {

constexpr const char *kVerified = "[ZarvoRazod] server verified";

long countOf(const std::vector<std::string> &lines, const std::string &text) {
  return std::count(lines.begin(), lines.end(), text);
}

} // namespace

using LaunchSequenceTest = ControllerTest;

TEST_F(LaunchSequenceTest, StartsTheServerOnlyAfterThePreviousCopyWait) {
  launch();
  // didFinishLaunching has returned; the wait ends on a later main-queue turn.
  EXPECT_TRUE(fake.processes.launches.empty());
  EXPECT_TRUE(fake.screens.handlers.empty());
  EXPECT_TRUE(fake.hotKeys.registrations.empty());

  fake.clock.runUntilIdle();
  // The handler, Alt+Space, then Control+Shift+G as the notch starts.
  EXPECT_EQ(fake.hotKeys.handlersSet, 1);
  EXPECT_EQ(fake.hotKeys.activeIdentifiers(),
            (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(fake.processes.launches.size(), 1u);
  EXPECT_EQ(fake.clock.now(), 0.0);
  // The controller keeps that process: quitting asks it to end.
  fake.application.terminate();
  EXPECT_EQ(server()->terminateCalls, 1);
}

TEST_F(LaunchSequenceTest,
       ObservesScreensBeforeVerificationAndToleratesAChange) {
  launchAndSpawn();
  // Registered right away, while the first check is still 0.55 s off.
  ASSERT_EQ(fake.screens.handlers.size(), 1u);
  EXPECT_TRUE(fake.http.requests.empty());

  fake.screens.fireChange();
  fake.http.responder = FakeHttp::status(200);
  fake.clock.advance(0.3);
  fake.screens.fireChange();
  fake.clock.advance(1);

  // The changes before any panel existed did not disturb the start-up.
  EXPECT_EQ(fake.processes.launches.size(), 1u);
  EXPECT_EQ(fake.http.requests.size(), 1u);
  EXPECT_EQ(countOf(fake.log.debugLines, kVerified), 1);
  EXPECT_TRUE(fake.alert.shown.empty());
  EXPECT_TRUE(fake.panels.panels.empty());
}

// The notch starts once per process, even were the launch to be reported
// again: the start that follows each report finds the server (and the panel
// prepared with it) already there.
TEST_F(LaunchSequenceTest,
       StartingTheNotchAgainWhileTheServerExistsDoesNothing) {
  launchAndSpawn();
  app->applicationDidFinishLaunching();
  fake.clock.runUntilIdle();
  fake.clock.advance(0.2);
  app->applicationDidFinishLaunching();
  fake.clock.runUntilIdle();

  fake.http.responder = FakeHttp::status(200);
  fake.clock.advance(5);
  EXPECT_EQ(fake.processes.launches.size(), 1u);
  EXPECT_EQ(fake.screens.handlers.size(), 1u);
  EXPECT_EQ(fake.hotKeys.registrations.size(), 2u);
  EXPECT_EQ(fake.http.requests.size(), 1u);
  EXPECT_EQ(countOf(fake.log.debugLines, kVerified), 1);
}

TEST_F(LaunchSequenceTest, ReadyStepsRunOnceAfterVerification) {
  fake.http.responder = FakeHttp::status(401);
  // Only the server's checks are counted: no automatic update checks.
  fake.userDefaults.set("quorin.autoUpdate", false);
  launchAndSpawn();
  fake.clock.advance(0.55 + 0.01 + 0.25 + 0.01 - 1e-6);
  EXPECT_EQ(fake.http.requests.size(), 2u);
  EXPECT_TRUE(fake.log.debugLines.empty());

  // The second check is answered 200.
  fake.http.responder = FakeHttp::status(200);
  fake.clock.advance(1e-6);
  EXPECT_EQ(countOf(fake.log.debugLines, kVerified), 1);
  // The status item shows the star and the first bot.
  ASSERT_EQ(fake.statusBar.items.size(), 1u);
  EXPECT_EQ(fake.statusBar.items[0]->titles,
            std::vector<std::string>{"\u2726 Chief"});
  EXPECT_EQ(fake.statusBar.items[0]->menusSet, 1);

  fake.clock.advance(3600);
  EXPECT_EQ(countOf(fake.log.debugLines, kVerified), 1);
  EXPECT_EQ(fake.http.requests.size(), 2u);
  EXPECT_TRUE(fake.alert.shown.empty());
  EXPECT_FALSE(fake.application.terminated);
  EXPECT_EQ(fake.statusBar.items.size(), 1u);
  // The controller keeps the verified process: quitting asks it to end.
  fake.application.terminate();
  EXPECT_EQ(server()->terminateCalls, 1);
}

TEST_F(LaunchSequenceTest, NothingStartsOnceTheControllerIsGone) {
  // Gone before the previous-copy wait ends.
  launch();
  app.reset();
  fake.clock.advance(30);
  EXPECT_TRUE(fake.processes.launches.empty());
  EXPECT_TRUE(fake.screens.handlers.empty());
  EXPECT_TRUE(fake.hotKeys.registrations.empty());
}

TEST_F(LaunchSequenceTest,
       NoCheckIsSentWhenTheControllerGoesDuringServerStart) {
  launchAndSpawn();
  app.reset();
  fake.screens.fireChange();
  fake.clock.advance(30);
  EXPECT_TRUE(fake.http.requests.empty());
  EXPECT_TRUE(fake.alert.shown.empty());
}

TEST(QuorinAppTest, MainKeepsTheControllerWhileTheApplicationRuns) {
  FakePlatform fake;
  fake.http.responder = FakeHttp::status(200);
  bool serverRunning = false;
  fake.application.whileRunning = [&] {
    fake.clock.advance(1);
    serverRunning = fake.processes.children.size() == 1 &&
                    fake.processes.children[0]->running;
    fake.application.terminate();
  };

  EXPECT_EQ(QuorinApp::main(fake.platform), 0);
  EXPECT_TRUE(serverRunning);
  EXPECT_EQ(fake.log.debugLines,
            std::vector<std::string>{"[ZarvoRazod] server verified"});
  // Quitting ran the termination sequence.
  EXPECT_EQ(fake.processes.children[0]->terminateCalls, 1);
  // The controller ended with the run: its hooks now reach nothing, so a
  // running server is not asked to end again.
  fake.processes.children[0]->running = true;
  fake.application.lifecycle.willTerminate();
  EXPECT_EQ(fake.processes.children[0]->terminateCalls, 1);
}
