#include <optional>

#include <gtest/gtest.h>

#include "support/PanelFixture.h"

namespace {

const std::vector<std::string> kFocusSteps = {"acceptMouse", "makeKey",
                                              "focusWebView"};

class MessageRouterTest : public PanelTest {
protected:
  void SetUp() override {
    start();
    panel().calls.clear();
    web().scripts.clear();
  }
  void expectFocused(int times) {
    std::vector<std::string> expected;
    for (int i = 0; i < times; ++i)
      expected.insert(expected.end(), kFocusSteps.begin(), kFocusSteps.end());
    EXPECT_EQ(panel().calls, expected);
  }
};

} // namespace

TEST_F(MessageRouterTest, OnlyObjectsWithATypeFromTheOwnMainFrameCount) {
  nlohmann::json open = {{"type", "hitRect"}, {"isOpen", true}};
  post(open, "http://127.0.0.1:4789/?native=1", false);
  post(open, "http://127.0.0.1:4790/");
  post(open, "http://localhost:4789/");
  post(open, "about:blank");
  post(open, "");
  for (const auto &body :
       {nlohmann::json("hitRect"), nlohmann::json::array({open}),
        nlohmann::json::object(), nlohmann::json(nullptr),
        nlohmann::json{{"isOpen", true}}, nlohmann::json{{"type", 1}},
        nlohmann::json{{"type", "HitRect"}, {"isOpen", true}},
        nlohmann::json{{"type", "unknown"}}})
    post(body);
  EXPECT_FALSE(holdsKey(GlobalHotKeys::escape)) << "the panel stays closed";
  EXPECT_TRUE(panel().calls.empty());
  EXPECT_TRUE(web().scripts.empty());

  post(open);
  EXPECT_TRUE(holdsKey(GlobalHotKeys::escape));
}

TEST_F(MessageRouterTest, HitRectFieldsAndTheirDefaults) {
  post({{"type", "hitRect"},
        {"x", 10},
        {"y", 2.5},
        {"width", 480},
        {"height", 300},
        {"isOpen", true},
        {"isTyping", true},
        {"botName", "Scout"},
        {"callPhase", "live"}});
  // The panel shows the rectangle {10, 2.5, 480, 300} with 10 points around.
  EXPECT_EQ(panel().visibleArea, (platform::Rect{{0, -7.5}, {500, 320}}));
  // Open and typing: Escape is taken, the arrows are left to the field.
  EXPECT_TRUE(holdsKey(GlobalHotKeys::escape));
  EXPECT_FALSE(holdsKey(GlobalHotKeys::leftArrow));
  // The bot, in a call.
  EXPECT_EQ(statusItem().titles.back(), "\U0001F399\uFE0F Scout");
  EXPECT_TRUE(statusItem().find({"End Voice Call (Scout)"}));

  // Wrong kinds count as missing; an empty name keeps the old one; an empty
  // call phase is stored.
  post({{"type", "hitRect"},
        {"x", "10"},
        {"width", true},
        {"isOpen", 1},
        {"isTyping", "yes"},
        {"botName", ""},
        {"callPhase", ""}});
  // The pouch's rectangle, {144, 0, 212, 56}, with its margin.
  EXPECT_EQ(panel().visibleArea, (platform::Rect{{134, -10}, {232, 76}}));
  EXPECT_FALSE(holdsKey(GlobalHotKeys::escape));
  // The name stays; the empty phase is neither a call nor idle.
  EXPECT_EQ(statusItem().titles.back(), "\u2726 Scout");
  EXPECT_TRUE(statusItem().find({"End Voice Call (Scout)"}));
  // A typing flag of the wrong kind is missing: the open panel takes the
  // arrows.
  post({{"type", "hitRect"}, {"isOpen", true}, {"isTyping", "yes"}});
  EXPECT_TRUE(holdsKey(GlobalHotKeys::leftArrow));

  post({{"type", "hitRect"}, {"callPhase", 3}, {"botName", 7}});
  EXPECT_EQ(statusItem().titles.back(), "\u2726 Scout");
  EXPECT_TRUE(statusItem().find({"End Voice Call (Scout)"}));
}

TEST_F(MessageRouterTest, FocusOnlyWhenThePanelOpens) {
  nlohmann::json open = {{"type", "hitRect"}, {"isOpen", true}};
  post(open);
  post(open);
  expectFocused(1);
  EXPECT_EQ(fake.application.activations, 1);
  post({{"type", "hitRect"}});
  post(open);
  expectFocused(2);
}

TEST_F(MessageRouterTest, FocusMessages) {
  post({{"type", "keyWindow"}});
  post({{"type", "startDictation"}});
  expectFocused(2);
  EXPECT_TRUE(takeCommands().empty());
  post({{"type", "focusInput"}});
  expectFocused(3);
  auto commands = takeCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (nlohmann::json{{"action", "focusInput"}}));
}

TEST_F(MessageRouterTest, CursorKindsAreMatchedExactly) {
  // The cursor forced over the page, none when the page wants none; the
  // arrow comes back when it is let go.
  using platform::CursorKind;
  struct Case {
    nlohmann::json kind;
    std::optional<CursorKind> forced;
  };
  const Case cases[] = {
      {"pointer", CursorKind::PointingHand},
      {"text", CursorKind::IBeam},
      {"Pointer", std::nullopt},
      {"TEXT", std::nullopt},
      {"default", std::nullopt},
      {7, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto &c : cases) {
    post({{"type", "cursor"}, {"kind", "pointer"}});
    nlohmann::json message = {{"type", "cursor"}};
    if (!c.kind.is_null())
      message["kind"] = c.kind;
    post(message);
    EXPECT_EQ(fake.cursors.forced, c.forced) << c.kind;
    EXPECT_EQ(fake.cursors.shown.back(), c.forced.value_or(CursorKind::Arrow))
        << c.kind;
  }
}

TEST_F(MessageRouterTest, RosterTakesOnlyWellFormedBots) {
  nlohmann::json bots =
      nlohmann::json::array({{{"id", "chief"}, {"name", "Chief"}},
                             {{"id", "scout"}, {"name", "Scout"}}});
  post({{"type", "rosterLoaded"}, {"bots", bots}, {"selectedBotId", "scout"}});
  using Listed = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(menuBots(), (Listed{{"Chief", false}, {"Scout", true}}));

  for (const auto &bad : {nlohmann::json::array({{{"id", "x"}, {"rank", 1}}}),
                          nlohmann::json::array({"chief"}),
                          nlohmann::json{{"id", "x"}}, nlohmann::json("chief")})
    post({{"type", "rosterLoaded"}, {"bots", bad}, {"selectedBotId", 3}});
  EXPECT_EQ(menuBots(), (Listed{{"Chief", false}, {"Scout", true}}));

  post({{"type", "rosterLoaded"},
        {"bots", nlohmann::json::array()},
        {"selectedBotId", ""}});
  EXPECT_TRUE(menuBots().empty());
  // The selection went with it: the roster again, without one, checks no bot.
  post({{"type", "rosterLoaded"}, {"bots", bots}});
  EXPECT_EQ(menuBots(), (Listed{{"Chief", false}, {"Scout", false}}));
}

TEST_F(MessageRouterTest, QuitTerminatesTheApplication) {
  post({{"type", "quitApp"}});
  EXPECT_TRUE(fake.application.terminated);
  EXPECT_FALSE(server()->running) << "the termination sequence ran";
}
