#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReleaseServer.h"
#include "credentials/ElevenLabsKey.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/WorkerPool.h"

// Minting single-use tokens against a local HTTPS stand-in for the service
// (token-server.mjs, whose answer depends on the key sent), with the real
// transfer on worker threads and completions on the GLib main loop. The
// transfer trusts only the test CA.

using nlohmann::json;
using platform::linux_impl::CurlHttp;
using platform::linux_impl::GLibMainQueue;
using platform::linux_impl::WorkerPool;
namespace Key = ElevenLabsKey;

namespace {

class ElevenLabsTokenHttpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(server.port(), 0) << "the token service did not start";
    origin = "https://127.0.0.1:" + std::to_string(server.port());
  }

  // Starts one mint; the outcome lands in the returned slot.
  std::shared_ptr<std::optional<Key::Outcome>> mint(const std::string &key) {
    auto slot = std::make_shared<std::optional<Key::Outcome>>();
    Key::mintToken(
        http, key, [slot](Key::Outcome outcome) { *slot = outcome; }, origin);
    return slot;
  }

  Key::Outcome mintAndWait(const std::string &key) {
    auto slot = mint(key);
    spin([&] { return slot->has_value(); }, 10);
    return slot->value_or(Key::Failed{-1});
  }

  // Runs the main loop until `done()` or the time limit.
  template <typename Done> void spin(Done done, double seconds) {
    gint64 deadline =
        g_get_monotonic_time() + gint64(seconds * G_TIME_SPAN_SECOND);
    while (!done() && g_get_monotonic_time() < deadline)
      g_main_context_iteration(nullptr, TRUE);
  }

  json request() {
    auto lines = server.takeRequests(1);
    return lines.empty() ? json() : json::parse(lines[0], nullptr, false);
  }

  ReleaseServer server{"token"};
  std::string origin;
  GLibMainQueue mainQueue;
  WorkerPool workers{4};
  CurlHttp http{workers, mainQueue};
};

} // namespace

TEST_F(ElevenLabsTokenHttpsTest, AsksForARealtimeTokenWithTheKeyAndNoBody) {
  EXPECT_EQ(mintAndWait("k-token"), Key::Outcome(Key::Token{"tok-1"}));
  json seen = request();
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["url"], "/v1/single-use-token/realtime_scribe"
                         "?max_session_duration_seconds=180");
  EXPECT_EQ(seen["headers"]["xi-api-key"], "k-token");
  EXPECT_EQ(seen["headers"]["accept"], "application/json");
  EXPECT_EQ(seen["headers"]["content-length"], "0");
  EXPECT_EQ(seen["body"], "");
}

TEST_F(ElevenLabsTokenHttpsTest, MapsEachAnswerOfTheService) {
  const std::vector<std::pair<std::string, Key::Outcome>> cases = {
      {"k-token", Key::Token{"tok-1"}},
      {"k-empty", Key::Failed{200}},
      {"k-html", Key::Failed{200}},
      {"k-401", Key::Invalid{}},
      {"k-403", Key::NoPermission{}},
      {"k-429", Key::Failed{429}},
      {"k-500", Key::Failed{500}},
      // The key is not carried to wherever a redirect points.
      {"k-redirect", Key::Failed{302}},
  };
  for (const auto &[key, outcome] : cases)
    EXPECT_EQ(mintAndWait(key), outcome) << key;
  EXPECT_EQ(server.takeRequests(cases.size() + 1).size(), cases.size());
}

TEST_F(ElevenLabsTokenHttpsTest, AnUntrustedOrMissingServiceIsANetworkFailure) {
  origin = "https://127.0.0.1:1";
  EXPECT_EQ(mintAndWait("k-token"), Key::Outcome(Key::Network{}));
  origin = "https://localhost:" + std::to_string(server.port()); // wrong name
  EXPECT_EQ(mintAndWait("k-token"), Key::Outcome(Key::Network{}));
}

// Mints run side by side and answer in completion order; a service that
// never answers ends as a network failure after the 12 s time-out, and the
// main loop keeps turning meanwhile.
TEST_F(ElevenLabsTokenHttpsTest,
       AStalledAnswerTimesOutWithoutHoldingUpTheOthers) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> order;
  auto start = Clock::now();
  double stalledAfter = 0;
  auto track = [&](const std::string &key) {
    Key::mintToken(
        http, key,
        [&, key](Key::Outcome outcome) {
          order.push_back(key);
          if (key == "k-stall") {
            stalledAfter =
                std::chrono::duration<double>(Clock::now() - start).count();
            EXPECT_EQ(outcome, Key::Outcome(Key::Network{}));
          }
        },
        origin);
  };
  track("k-stall");
  track("k-slow");
  track("k-token");
  int ticks = 0;
  guint ticker = g_timeout_add(
      100,
      [](gpointer count) -> gboolean {
        ++*static_cast<int *>(count);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  spin([&] { return order.size() == 3; }, 30);
  g_source_remove(ticker);

  EXPECT_EQ(order, (std::vector<std::string>{"k-token", "k-slow", "k-stall"}));
  EXPECT_GE(stalledAfter, 11.5);
  EXPECT_LT(stalledAfter, 20);
  EXPECT_GT(ticks, 80); // ~10 a second while the stalled request waited
}
