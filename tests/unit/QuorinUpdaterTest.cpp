/*
 * Tests the updater's release check against a fake HTTP server, fake clock and fake bundle. Each
 * state change reaches published through onChange. A page check announces checking at once; its
 * task then records the check time and sends one GET. The answer arrives 0.01 s later and yields
 * current, available or error. Silent checks publish only a newer release, and the found manifest
 * is kept or dropped depending on the answer.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "UpdateFixture.h"

using nlohmann::json;

namespace {
// The fake server answers 0.01 s after a request.
constexpr double kAnswer = 0.01;
} // namespace

// The harness supplies the fakes, the updater and its owner, the published list and the serving
// helpers used below.
class QuorinUpdaterTest : public ::testing::Test, protected UpdateHarness {};

TEST_F(QuorinUpdaterTest, PageCheckPublishesCheckingThenCurrent) {
  fake.clock.advance(5);
  updater.check();
  EXPECT_TRUE(updater.busy);
  // The checking state is published synchronously, before any task has run.
  EXPECT_EQ(published, (std::vector<json>{{{"phase", "checking"}}}));
  EXPECT_EQ(updater.state, json({{"phase", "checking"}}));

  // The check's task records its start and sends one request.
  fake.clock.runUntilIdle();
  // The clock was advanced 5 s, so the task records kEpoch + 5.
  EXPECT_EQ(lastUpdateCheck(), kEpoch + 5);
  ASSERT_EQ(fake.http.requests.size(), 1u);
  const platform::HttpRequest &request = fake.http.requests[0].request;
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://updates.example.org/api/update"
                         "?audience=quorin&version=1.4.0&build=140");
  EXPECT_EQ(request.timeout, 15);
  EXPECT_TRUE(request.headers.empty());

  fake.clock.advance(kAnswer);
  EXPECT_EQ(published.back(),
            json({{"phase", "current"}, {"version", "1.4.0"}}));
  EXPECT_EQ(published.size(), 2u);
  EXPECT_FALSE(updater.busy);
  // The served release equals the bundle's 1.4.0 (140), so no manifest is kept.
  EXPECT_FALSE(updater.manifest);
}

TEST_F(QuorinUpdaterTest, SilentCheckThatFindsNothingPublishesNothing) {
  updater.check(true);
  fake.clock.advance(1);
  EXPECT_EQ(fake.http.requests.size(), 1u);
  // No time has passed, so the recorded check time is kEpoch itself.
  EXPECT_EQ(lastUpdateCheck(), kEpoch);
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(updater.state, json({{"phase", "idle"}}));
  EXPECT_FALSE(updater.busy);
}

TEST_F(QuorinUpdaterTest, NewerReleaseIsPublishedEvenBySilentChecks) {
  struct Case {
    std::string version, build;
    bool newer;
  };
  // Versions are compared first and the build only breaks a tie: 1.4.0 (141) is newer, 1.4 equals
  // 1.4.0, and 1.3.9 (999) is older despite its build.
  const std::vector<Case> cases = {
      {"1.5.0", "150", true},
      {"1.4.0", "141", true},
      {"1.4", "140", false},
      {"1.3.9", "999", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version + " (" + c.build + ")");
    published.clear();
    serveRelease(c.version, c.build);
    updater.check(true);
    fake.clock.advance(1);
    if (c.newer) {
      EXPECT_EQ(published, (std::vector<json>{{{"phase", "available"},
                                               {"version", c.version},
                                               {"notes", ""}}}));
      ASSERT_TRUE(updater.manifest);
      EXPECT_EQ(updater.manifest->build, c.build);
    } else {
      EXPECT_TRUE(published.empty());
      // A check that finds nothing newer forgets what an earlier one found.
      EXPECT_FALSE(updater.manifest);
    }
  }
}

TEST_F(QuorinUpdaterTest, NotesReachThePageWithDashesMadePlain) {
  serveRelease("2.0", "200",
               "Faster \u2014 calmer \u2013 kinder\u2014\u2013\u2014 "
               "\u2012\u2015 caf\u00e9 \u2018ok\u2019");
  updater.check();
  fake.clock.advance(1);
  // Em and en dashes become plain hyphens, even when run together. Figure dash, horizontal bar and
  // other non-ASCII characters pass unchanged.
  EXPECT_EQ(published.back(),
            json({{"phase", "available"},
                  {"version", "2.0"},
                  {"notes", "Faster - calmer - kinder--- \u2012\u2015 "
                            "caf\u00e9 \u2018ok\u2019"}}));
  // The manifest keeps the notes as they were signed.
  EXPECT_EQ(updater.manifest->notes,
            "Faster \u2014 calmer \u2013 kinder\u2014\u2013\u2014 "
            "\u2012\u2015 caf\u00e9 \u2018ok\u2019");
}

TEST_F(QuorinUpdaterTest, FailuresAreReportedOnlyToThePage) {
  serveRelease("2.0", "200");
  updater.check(true);
  fake.clock.advance(1);
  ASSERT_TRUE(updater.manifest);
  published.clear();

  fake.http.responder = FakeHttp::status(404);
  // A silent check that fails publishes nothing and still clears busy.
  updater.check(true);
  fake.clock.advance(1);
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(updater.busy);

  updater.check();
  fake.clock.advance(1);
  // A page check turns a 404 into this message and a refused connection into one that names the
  // host.
  EXPECT_EQ(published,
            (std::vector<json>{
                {{"phase", "checking"}},
                {{"phase", "error"},
                 {"message", "The update feed is not published yet."}}}));
  fake.http.responder = FakeHttp::refused;
  updater.check();
  fake.clock.advance(1);
  EXPECT_EQ(published.back(),
            json({{"phase", "error"},
                  {"message", "Couldn't reach updates.example.org. Check "
                              "your connection."}}));
  // A failure keeps the release found before, so it can still be fetched.
  ASSERT_TRUE(updater.manifest);
  EXPECT_EQ(updater.manifest->version, "2.0");
  EXPECT_FALSE(updater.busy);
}

TEST_F(QuorinUpdaterTest, CheckWhileBusyOrStagedDoesNothing) {
  updater.check();
  fake.clock.runUntilIdle();
  // The first request's answer is still 0.01 s away, so both of these checks are dropped.
  updater.check();
  updater.check(true);
  fake.clock.advance(1);
  EXPECT_EQ(fake.http.requests.size(), 1u);
  EXPECT_EQ(published.size(), 2u);

  // Once a release is staged, nothing checks again.
  updater.stagedApp = "/Applications/.Quorin-update.app";
  published.clear();
  // With stagedApp set, neither kind of check sends or publishes anything.
  updater.check();
  updater.check(true);
  fake.clock.advance(1);
  EXPECT_EQ(fake.http.requests.size(), 1u);
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(updater.busy);
}

TEST_F(QuorinUpdaterTest, UpdaterNotStartedDoesNothing) {
  // A newly created updater that was never started ignores both check and checkIfDue.
  auto owned = QuorinUpdater::create(updaterServices(fake.platform));
  QuorinUpdater &fresh = *owned;
  fresh.onChange = [this](const json &state) { published.push_back(state); };
  fresh.check();
  fresh.checkIfDue();
  fake.clock.advance(1);
  EXPECT_TRUE(fake.http.requests.empty());
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(fresh.busy);
}

TEST_F(QuorinUpdaterTest, AGoneUpdaterIgnoresItsPendingAnswer) {
  updater.check();
  fake.clock.runUntilIdle();
  // Destroys the updater while its request's answer is still due.
  ownedUpdater.reset();
  published.clear();
  fake.clock.advance(1);
  EXPECT_TRUE(published.empty());
}

TEST_F(QuorinUpdaterTest, VersionsAreReadFromTheBundleForEveryCheck) {
  // With no bundle info, the request sends version 0 and build 0. Later, the space in 1.0 beta is
  // percent-encoded as %20.
  fake.bundle.info.clear();
  updater.check();
  fake.clock.advance(1);
  fake.bundle.info = {{"CFBundleShortVersionString", "1.0 beta"},
                      {"CFBundleVersion", "9"}};
  updater.check();
  fake.clock.advance(1);

  ASSERT_EQ(fake.http.requests.size(), 2u);
  EXPECT_EQ(fake.http.requests[0].request.url,
            "https://updates.example.org/api/update"
            "?audience=quorin&version=0&build=0");
  EXPECT_EQ(fake.http.requests[1].request.url,
            "https://updates.example.org/api/update"
            "?audience=quorin&version=1.0%20beta&build=9");
  // 1.4.0 (140) is newer than 0 (0); it is not newer than itself.
  EXPECT_EQ(published[1]["phase"], "available");
  // Once the bundle matches the served release again, the next check answers current.
  fake.bundle.info = {{"CFBundleShortVersionString", "1.4.0"},
                      {"CFBundleVersion", "140"}};
  updater.check();
  fake.clock.advance(1);
  EXPECT_EQ(published.back(),
            json({{"phase", "current"}, {"version", "1.4.0"}}));
}
