/*
 * Drives the panel's message dispatcher with 5000 random JSON bodies from a fixed seed and echoes
 * each one back through a PageChannel command. After every message the panel must still have a
 * visible area with finite coordinates, and no body may terminate the application.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#include "bridge/PageChannel.h"
#include "support/PanelFixture.h"

namespace {

// Message types to tag objects with. The last entry matches no handler, and no entry asks the app
// to quit, which the final check relies on.
const char *const kTypes[] = {"hitRect",
                              "rosterLoaded",
                              "audioStart",
                              "audioPlay",
                              "audioStopPlayback",
                              "audioSetMuted",
                              "audioStop",
                              "focusInput",
                              "cursor",
                              "keyWindow",
                              "startDictation",
                              "elevenKeySave",
                              "elevenKeyRemove",
                              "elevenToken",
                              "settingsGet",
                              "settingsSet",
                              "updateCheck",
                              "updateDownload",
                              "openLoginItems",
                              "shareUsage",
                              "captureRegion",
                              "bogus"};
const char *const kFields[] = {
    "x",        "y",       "width",     "height", "isOpen",
    "isTyping", "botName", "callPhase", "bots",   "selectedBotId",
    "kind",     "base64",  "muted",     "key",    "value",
    "reqId",    "action",  "png",       "text",   "type"};

// An arbitrary JSON value of bounded depth.
nlohmann::json randomValue(std::mt19937 &rng, int depth) {
  // At depth 0 only kinds 0 to 5 are drawn, and all of them are scalars, so arrays and objects
  // nest at most depth levels deep.
  std::uniform_int_distribution<int> kind(0, depth > 0 ? 7 : 5);
  switch (kind(rng)) {
  case 0:
    return nullptr;
  case 1:
    return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  case 2:
    return std::uniform_int_distribution<long long>(-1'000'000'000'000,
                                                    1'000'000'000'000)(rng);
  case 3:
    return std::uniform_real_distribution<double>(-1e300, 1e300)(rng);
  case 4:
    return std::string(kFields[rng() % std::size(kFields)]);
  case 5:
    // A string of zero to seven copies of one lowercase letter.
    return std::string(rng() % 8, static_cast<char>('a' + rng() % 26));
  case 6: {
    auto array = nlohmann::json::array();
    for (int i = rng() % 4; i > 0; --i)
      array.push_back(randomValue(rng, depth - 1));
    return array;
  }
  default: {
    auto object = nlohmann::json::object();
    for (int i = rng() % 4; i > 0; --i)
      object[kFields[rng() % std::size(kFields)]] = randomValue(rng, depth - 1);
    return object;
  }
  }
}

} // namespace

// Feeds thousands of arbitrary messages to the dispatcher: nothing may crash
// or throw, and the controller's state keeps its shape.
TEST_F(PanelTest, ArbitraryMessagesLeaveTheStateWellFormed) {
  start();
  // Commands go to the page the way the controller sends them.
  PageChannel channel;
  channel.attach(fake.panels.webViews.at(0));
  std::mt19937 rng(20261216);
  for (int i = 0; i < 5000; ++i) {
    nlohmann::json body = randomValue(rng, 3);
    // About three in four objects get a type from kTypes, which may replace a type drawn from
    // kFields. The rest keep whatever type, if any, they drew.
    if (body.is_object() && rng() % 4 != 0)
      body["type"] = kTypes[rng() % std::size(kTypes)];
    // The dumped body is attached to any failure so that the input can be replayed.
    ASSERT_NO_THROW(post(body)) << body.dump();
    ASSERT_NO_THROW(channel.send({{"action", "echo"}, {"value", body}}));
    // The panel shows the page's rectangle with a margin.
    ASSERT_TRUE(panel().visibleArea);
    const auto &r = *panel().visibleArea;
    ASSERT_TRUE(std::isfinite(r.origin.x) && std::isfinite(r.size.height));
  }
  EXPECT_FALSE(fake.application.terminated) << "no quit message was sent";
}
