/*
 * Tests how the app verifies the local server it spawned. About 0.55 s after launch, it sends GET
 * /api/bootstrap with a bearer token from the launched process's environment. Each failed answer
 * is followed by a retry 0.25 s later, for at most 24 attempts. After the last failure it shows a
 * startup alert and quits. VerificationHarness snapshots the app's state at the moment the modal
 * alert runs, to check what happened before the alert. Other tests drive the LocalServer part and
 * bootstrapHealthCheck directly, for token handling, the queue the completion runs on, object
 * lifetimes and the pass rule.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/ServerVerification.h"
#include "support/ControllerFixture.h"
#include "support/LocalServerServices.h"

namespace {

// Expected as the only debug line when the server passes.
constexpr const char *kVerified = "[ZarvoRazod] server verified";
// Answer time of the fake server; checks are 0.25 s after the previous answer.
constexpr double kAnswer = 0.01;
constexpr double kRetry = 0.25;

// A responder that answers `failures` requests with `failure`, then 200.
FakeHttp::Responder failThenSucceed(int failures,
                                    std::optional<long> failure = 503) {
  // The lambda is not mutable, so the count sits behind a shared pointer. Every copy of the
  // responder shares one counter.
  auto count = std::make_shared<int>(0);
  return [=](const platform::HttpRequest &) {
    // Post-increment: with 23 failures, requests 1–23 fail and the 24th gets 200.
    if ((*count)++ < failures)
      return platform::HttpResponse{failure, "", ""};
    return platform::HttpResponse{200, "{}", ""};
  };
}

} // namespace

// Records the order of what the user sees when verification fails.
struct VerificationHarness : ControllerHarness {
  VerificationHarness() {
    // Runs while the alert is up. It records the time, activations, termination, whether any
    // server process runs and which queue is in use, all as they were at that moment.
    fake.alert.onRunModal = [this](const platform::AlertContent &) {
      alertAt = fake.clock.now();
      activationsBeforeAlert = fake.application.activations;
      terminatedBeforeAlert = fake.application.terminated;
      processClearedBeforeAlert = !anyServerRuns();
      alertOnBackground = fake.clock.onBackground();
    };
  }

  // The app must be activated once so the alert is seen, and the server process must already be
  // gone. The alert runs on the main queue and termination comes only after it. No verified line
  // may appear.
  void expectStartupAlertAndQuit() const {
    ASSERT_EQ(fake.alert.shown.size(), 1u);
    const platform::AlertContent &alert = fake.alert.shown[0];
    EXPECT_EQ(alert.message, "Quorin couldn’t start");
    EXPECT_EQ(alert.informativeText,
              "Another app is using Quorin’s local port (4789), or Quorin’s "
              "files are damaged. Quit other copies of Quorin and open it "
              "again.");
    EXPECT_EQ(alert.button, "Quit Quorin");
    EXPECT_EQ(activationsBeforeAlert, 1);
    EXPECT_FALSE(terminatedBeforeAlert);
    EXPECT_TRUE(processClearedBeforeAlert);
    EXPECT_FALSE(alertOnBackground);
    EXPECT_TRUE(fake.application.terminated);
    EXPECT_FALSE(anyServerRuns());
    EXPECT_TRUE(fake.log.debugLines.empty());
  }

  // Each starts at the opposite of the value expected, so an alert that never runs fails every
  // check in expectStartupAlertAndQuit.
  double alertAt = -1;
  int activationsBeforeAlert = -1;
  bool terminatedBeforeAlert = true;
  bool processClearedBeforeAlert = false;
  bool alertOnBackground = true;
};

class ServerVerificationTest : public ::testing::Test,
                               protected VerificationHarness {};

// Nothing is sent at 0.549 s. The single check goes out at 0.55 s with a 0.6 s timeout and the
// Authorization header as its only header.
TEST_F(ServerVerificationTest, FirstCheckAtTheReadyDelayWithTheBearerToken) {
  fake.http.responder = FakeHttp::status(200);
  // Only the server's checks are counted: no automatic update checks.
  fake.userDefaults.set("quorin.autoUpdate", false);
  launchAndSpawn();
  fake.clock.advance(0.549);
  EXPECT_TRUE(fake.http.requests.empty());
  fake.clock.advance(60);

  ASSERT_EQ(fake.http.requests.size(), 1u);
  const SentRequest &check = fake.http.requests[0];
  EXPECT_EQ(check.sentAt, 0.55);
  EXPECT_EQ(check.request.method, "GET");
  EXPECT_EQ(check.request.url, "http://127.0.0.1:4789/api/bootstrap");
  EXPECT_EQ(check.request.timeout, 0.6);
  EXPECT_EQ(check.header("Authorization"),
            "Bearer " + fake.processes.launches.at(0).environment.at(
                            "ZARVO_RAZOD_AUTH_TOKEN"));
  EXPECT_EQ(check.request.headers.size(), 1u);

  EXPECT_EQ(fake.log.debugLines, std::vector<std::string>{kVerified});
  EXPECT_TRUE(fake.alert.shown.empty());
  EXPECT_EQ(fake.application.activations, 0);
  EXPECT_EQ(server()->terminateCalls, 0);
  // The controller keeps the verified process: quitting asks it to end.
  fake.application.terminate();
  EXPECT_EQ(server()->terminateCalls, 1);
}

TEST(ServerVerificationFailureTest, EveryFailureKindUsesAllAttemptsThenQuits) {
  struct Case {
    const char *name;
    FakeHttp::Responder responder;
  };
  // Any answer other than 200, including 204, and a refused connection count as failures.
  const std::vector<Case> cases = {
      {"nothing listening", FakeHttp::refused},
      {"401 for a foreign token", FakeHttp::status(401)},
      {"404", FakeHttp::status(404)},
      {"500", FakeHttp::status(500)},
      {"204", FakeHttp::status(204)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VerificationHarness h;
    h.fake.http.responder = c.responder;
    h.launchAndSpawn();
    h.fake.clock.advance(60);

    const auto &checks = h.fake.http.requests;
    // 24 checks are sent, each 0.26 s after the previous one: the 0.01 s answer plus the 0.25 s
    // delay. The alert follows the last answer.
    ASSERT_EQ(checks.size(), 24u);
    for (std::size_t i = 1; i < checks.size(); ++i)
      EXPECT_NEAR(checks[i].sentAt - checks[i - 1].sentAt, kAnswer + kRetry,
                  1e-9)
          << "check " << i;
    EXPECT_NEAR(h.alertAt, checks.back().sentAt + kAnswer, 1e-9);
    h.expectStartupAlertAndQuit();
    // Asked once by the failure; the termination sequence found no process.
    EXPECT_EQ(h.server()->terminateCalls, 1);
  }
}

TEST_F(ServerVerificationTest, TheLastAttemptCanStillSucceed) {
  fake.http.responder = failThenSucceed(23);
  launchAndSpawn();
  fake.clock.advance(20);
  EXPECT_EQ(fake.http.requests.size(), 24u);
  EXPECT_EQ(fake.log.debugLines, std::vector<std::string>{kVerified});
  EXPECT_TRUE(fake.alert.shown.empty());
}

TEST_F(ServerVerificationTest, NoTwentyFifthAttempt) {
  // No answer at all, 24 times, ends the checks without a 25th.
  fake.http.responder = failThenSucceed(24, std::nullopt);
  launchAndSpawn();
  fake.clock.advance(60);
  EXPECT_EQ(fake.http.requests.size(), 24u);
  expectStartupAlertAndQuit();
}

TEST_F(ServerVerificationTest, AnAnswerOnlyCountsWhileTheLaunchedProcessRuns) {
  // The server exits while its third check is out; someone else answers 200.
  int answered = 0;
  // The first two checks are refused. The third marks the server stopped before answering 200, so
  // that answer is ignored and no further check is sent.
  fake.http.responder = [&](const platform::HttpRequest &) {
    if (++answered < 3)
      return platform::HttpResponse{std::nullopt, "", "refused"};
    server()->running = false;
    return platform::HttpResponse{200, "{}", ""};
  };
  launchAndSpawn();
  fake.clock.advance(60);

  EXPECT_EQ(fake.http.requests.size(), 3u);
  expectStartupAlertAndQuit();
  EXPECT_EQ(server()->terminateCalls, 1);
}

// A failed spawn shows the alert at the ready delay and sends no request.
TEST_F(ServerVerificationTest, AFailedLaunchFailsWithoutACheck) {
  // Nothing of ours could answer, so the token is not sent anywhere.
  fake.processes.failNextSpawn = "Permission denied";
  fake.http.responder = FakeHttp::status(200);
  launchAndSpawn();
  fake.clock.advance(60);

  EXPECT_TRUE(fake.http.requests.empty());
  EXPECT_EQ(alertAt, 0.55);
  expectStartupAlertAndQuit();
}

// The token is read when each check is sent. The check at 0.81 s carries "rotated", and the one at
// 1.07 s, with an empty token, has no Authorization header.
TEST_F(ServerVerificationTest, EachRepeatReadsTheCurrentToken) {
  auto part = makeLocalServer(fake.platform);
  part->ensureNodeServerRunning([] {}, [] {});
  fake.clock.advance(0.55 + kAnswer);
  ASSERT_EQ(fake.http.requests.size(), 1u);
  part->launchAuthToken = "rotated";
  fake.clock.advance(kRetry + kAnswer);
  part->launchAuthToken = "";
  fake.clock.advance(kRetry);

  ASSERT_EQ(fake.http.requests.size(), 3u);
  EXPECT_EQ(fake.http.requests[1].header("Authorization"), "Bearer rotated");
  EXPECT_EQ(fake.http.requests[2].header("Authorization"), std::nullopt);
}

TEST_F(ServerVerificationTest, CompletionRunsOnTheMainQueue) {
  auto part = makeLocalServer(fake.platform);
  part->spawnEmbeddedNodeServer([] {});
  fake.http.responder = FakeHttp::status(200);
  std::vector<bool> onBackground;
  // The completion runs on the main queue even though the answer comes from the HTTP layer.
  part->verifyOwnServer(
      3, [&] { onBackground.push_back(fake.clock.onBackground()); });
  fake.clock.advance(0.1);
  EXPECT_EQ(onBackground, std::vector<bool>{false});
}

TEST_F(ServerVerificationTest, ARepeatKeepsTheServerPartUntilItHasRun) {
  auto part = makeLocalServer(fake.platform);
  int failures = 0;
  part->ensureNodeServerRunning([] {}, [&] { ++failures; });
  fake.clock.advance(0.55 + kAnswer);
  ASSERT_EQ(fake.http.requests.size(), 1u);

  // The scheduled repeat keeps the part alive after the last outside owner lets go. It is released
  // once the repeat has run, and the failure callback is never called.
  std::weak_ptr<LocalServer> weak = part;
  part.reset();
  EXPECT_FALSE(weak.expired());
  fake.clock.advance(60);
  // The pending repeat was still sent; its answer found no server part, so
  // nobody was told of a failure.
  EXPECT_EQ(fake.http.requests.size(), 2u);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(failures, 0);
}

// The same through the controller: once it is gone, the repeat still goes
// out, and no alert is shown and nothing quits.
TEST_F(ServerVerificationTest, AControllerGoneBeforeTheRepeatShowsNothing) {
  launchAndSpawn();
  fake.clock.advance(0.55 + kAnswer);
  ASSERT_EQ(fake.http.requests.size(), 1u);
  app.reset();
  fake.clock.advance(60);
  EXPECT_EQ(fake.http.requests.size(), 2u);
  EXPECT_TRUE(fake.alert.shown.empty());
  EXPECT_FALSE(fake.application.terminated);
}

TEST(BootstrapHealthCheckTest, SendsTheTokenOnlyWhenThereIsOne) {
  struct Case {
    const char *name;
    std::optional<std::string> token;
    std::optional<std::string> authorization;
  };
  // An empty token is treated like no token: no header is sent at all.
  const std::vector<Case> cases = {
      {"token", "abc-_123", "Bearer abc-_123"},
      {"empty token", "", std::nullopt},
      {"no token", std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    bootstrapHealthCheck(fake.http, c.token, [](bool) {});
    ASSERT_EQ(fake.http.requests.size(), 1u);
    EXPECT_EQ(fake.http.requests[0].header("Authorization"), c.authorization);
    EXPECT_EQ(fake.http.requests[0].request.headers.size(),
              c.authorization ? 1u : 0u);
  }
}

TEST(BootstrapHealthCheckTest, PassesOnlyForStatus200) {
  struct Case {
    const char *name;
    platform::HttpResponse response;
    bool passed;
  };
  // The check passes exactly when the status is 200, whatever the body or error text. No status
  // fails.
  const std::vector<Case> cases = {
      {"200", {200, "", ""}, true},
      {"200 with any body", {200, "not json", ""}, true},
      {"401", {401, "", ""}, false},
      {"200 despite a transport error text", {200, "", "cancelled"}, true},
      {"no response", {std::nullopt, "", "timed out"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.http.responder = [&](const platform::HttpRequest &) {
      return c.response;
    };
    std::vector<bool> results;
    bootstrapHealthCheck(fake.http, "t",
                         [&](bool ok) { results.push_back(ok); });
    fake.clock.advance(1);
    EXPECT_EQ(results, std::vector<bool>{c.passed});
  }
}
