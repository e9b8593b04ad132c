#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ControllerFixture.h"

// The application holds 127.0.0.1:4789 itself, hands the socket to its
// server and starts the server again when it exits.

namespace {

constexpr const char *kRestarted =
    "[ZarvoRazod] The server exited; starting it again";
constexpr const char *kGaveUp =
    "[ZarvoRazod] The server keeps exiting; giving up";

std::string tokenOf(const platform::ProcessLaunch &launch) {
  return launch.environment.at("ZARVO_RAZOD_AUTH_TOKEN");
}

} // namespace

class LocalServerTest : public ControllerTest {
protected:
  // Launches and lets the first server pass verification.
  void startVerified() {
    fake.http.responder = FakeHttp::status(200);
    fake.userDefaults.set("quorin.autoUpdate", false);
    launchAndSpawn();
    fake.clock.advance(0.6);
    ASSERT_TRUE(anyServerRuns());
    ASSERT_TRUE(fake.alert.shown.empty());
  }

  std::shared_ptr<FakeChildProcess> newest() const {
    return fake.processes.children.back();
  }
  // The newest server ends, and its end is reported as the system does: from
  // another thread.
  void endNewest() {
    newest()->running = false;
    fake.background.async(fake.processes.launches.back().onExit);
  }
  long count(const std::string &line) const {
    return std::count(fake.log.lines.begin(), fake.log.lines.end(), line);
  }
};

TEST_F(LocalServerTest, TheServerIsHandedThePortTheApplicationHolds) {
  launchAndSpawn();
  ASSERT_EQ(fake.sockets.sockets.size(), 1u);
  EXPECT_EQ(fake.sockets.sockets[0]->port, 4789);
  ASSERT_EQ(fake.processes.launches.size(), 1u);
  const platform::ProcessLaunch &launch = fake.processes.launches[0];
  EXPECT_EQ(launch.passedSocket, fake.sockets.sockets[0]);
  EXPECT_EQ(launch.environment.at("ZARVO_RAZOD_LISTEN_FD"), "3");
  // With this launch's token, the one its check presents.
  fake.clock.advance(0.6);
  ASSERT_FALSE(fake.http.requests.empty());
  EXPECT_EQ(fake.http.requests[0].header("Authorization"),
            "Bearer " + tokenOf(launch));
}

TEST_F(LocalServerTest, ATakenPortEndsInTheAlertWithoutAskingAnyone) {
  // Whatever holds the port never sees a request, let alone the token.
  fake.sockets.taken = {4789};
  fake.http.responder = FakeHttp::status(200);
  launchAndSpawn();
  fake.clock.advance(60);

  EXPECT_TRUE(fake.processes.launches.empty());
  EXPECT_TRUE(fake.http.requests.empty());
  EXPECT_EQ(fake.log.lines,
            std::vector<std::string>{"[ZarvoRazod] Failed to listen on "
                                     "127.0.0.1:4789: Address already in use"});
  ASSERT_EQ(fake.alert.shown.size(), 1u);
  EXPECT_EQ(fake.alert.shown[0].message, "Quorin couldn’t start");
  EXPECT_TRUE(fake.application.terminated);
  for (const auto &panel : fake.panels.panels)
    EXPECT_TRUE(panel->calls.empty()) << "nothing shown";
  for (const auto &view : fake.panels.webViews)
    EXPECT_TRUE(view->loads.empty()) << "nothing loaded";
}

TEST_F(LocalServerTest,
       AServerThatExitsIsStartedAgainOnTheSameSocketWithTheSameToken) {
  startVerified();
  std::size_t checks = fake.http.requests.size();
  endNewest();
  fake.clock.advance(0.01);

  ASSERT_EQ(fake.processes.launches.size(), 2u);
  const auto &launches = fake.processes.launches;
  EXPECT_EQ(launches[1].passedSocket, launches[0].passedSocket);
  EXPECT_EQ(launches[1].environment, launches[0].environment);
  EXPECT_EQ(tokenOf(launches[1]), tokenOf(launches[0]));
  EXPECT_EQ(fake.sockets.sockets.size(), 1u) << "the port was never let go";
  EXPECT_EQ(count(kRestarted), 1);
  // The socket proves the new server is ours: no second verification and
  // no alert.
  EXPECT_EQ(fake.http.requests.size(), checks);
  EXPECT_TRUE(fake.alert.shown.empty());
  // The controller keeps the new process: quitting asks it to end.
  fake.application.terminate();
  EXPECT_EQ(newest()->terminateCalls, 1);
}

TEST_F(LocalServerTest, AServerThatExitsNowAndThenIsAlwaysStartedAgain) {
  startVerified();
  for (int i = 0; i < 10; ++i) {
    endNewest();
    fake.clock.advance(25);
  }
  EXPECT_EQ(fake.processes.launches.size(), 11u);
  EXPECT_EQ(count(kRestarted), 10);
  EXPECT_TRUE(fake.alert.shown.empty());
}

TEST_F(LocalServerTest, AServerThatKeepsExitingEndsInTheAlert) {
  startVerified();
  double exitedAt = fake.clock.now();
  // Every server exits as soon as it has started.
  for (int i = 0; i < 10 && !fake.application.terminated; ++i) {
    endNewest();
    fake.clock.advance(0.01);
  }
  EXPECT_EQ(fake.processes.launches.size(),
            1u + LocalServer::restartsPerMinute);
  EXPECT_EQ(count(kRestarted), LocalServer::restartsPerMinute);
  EXPECT_EQ(count(kGaveUp), 1);
  ASSERT_EQ(fake.alert.shown.size(), 1u);
  EXPECT_EQ(fake.alert.shown[0].message, "Quorin couldn’t start");
  EXPECT_TRUE(fake.application.terminated);
  EXPECT_LT(fake.clock.now() - exitedAt, 5);
  EXPECT_FALSE(anyServerRuns());
}

TEST_F(LocalServerTest, AFailedRestartIsTriedAgainWithinTheLimit) {
  startVerified();
  fake.processes.failNextSpawn = "Resource temporarily unavailable";
  endNewest();
  fake.clock.advance(0.01);
  EXPECT_FALSE(anyServerRuns()) << "the restart handed out no process";
  fake.clock.advance(LocalServer::restartRetryDelay);
  EXPECT_EQ(fake.processes.launches.size(), 3u);
  EXPECT_TRUE(newest()->running);
  EXPECT_EQ(fake.processes.children.size(), 2u);
  EXPECT_TRUE(fake.alert.shown.empty());
}

TEST_F(LocalServerTest, AServerThatExitsBeforeItIsVerifiedIsNotStarted) {
  // Verification decides alone: the child's exit there means the alert.
  fake.http.responder = FakeHttp::status(503);
  launchAndSpawn();
  endNewest();
  fake.clock.advance(60);
  EXPECT_EQ(fake.processes.launches.size(), 1u);
  EXPECT_EQ(fake.alert.shown.size(), 1u);
}

TEST_F(LocalServerTest, NothingIsStartedAgainAfterTermination) {
  startVerified();
  fake.application.terminate();
  EXPECT_EQ(server()->terminateCalls, 1);
  endNewest();
  fake.clock.advance(60);
  EXPECT_EQ(fake.processes.launches.size(), 1u);
  EXPECT_EQ(count(kRestarted), 0);
}
