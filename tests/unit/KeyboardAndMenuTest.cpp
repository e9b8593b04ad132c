// The hot keys and the status menu wired into the controller: what each key
// and menu item does to the panel and the page, and how the page's reports
// decide which keys are taken.
#include <gtest/gtest.h>

#include "support/PanelFixture.h"

using nlohmann::json;
using platform::HotKey;
namespace Modifier = platform::HotKeyModifier;

namespace {

const HotKey kAltSpace{"space", Modifier::option};
const HotKey kControlShiftG{"g", Modifier::command | Modifier::shift};
const HotKey kLeft{"Left"};
const HotKey kRight{"Right"};
const HotKey kEscape{"Escape"};
const HotKey kControlV{"v", Modifier::command};
const HotKey kControlK{"k", Modifier::command};

json action(const char *name) { return {{"action", name}}; }

// What re-placing the panel on its 1512 × 982 screen tells the page.
const json kGeometry = {{"action", "setRazodGeometry"},
                        {"hasHardwareRazod", false},
                        {"razodHeight", 32},
                        {"razodWidth", 185}};

class KeyboardAndMenuTest : public PanelTest {
protected:
  // Presses `key` on the desktop and lets the queued dispatch run; false
  // when the application did not hold the key.
  bool press(const HotKey &key) {
    bool taken = fake.hotKeys.press(key);
    fake.clock.runUntilIdle();
    return taken;
  }

  void report(bool open, bool typing = false) {
    post({{"type", "hitRect"}, {"isOpen", open}, {"isTyping", typing}});
    takeCommands();
    panel().calls.clear();
  }
};

TEST_F(KeyboardAndMenuTest, AltSpaceShowsThePanelThenAsksThePageToToggle) {
  start();
  takeCommands();
  panel().calls.clear();
  int activations = fake.application.activations;

  EXPECT_TRUE(press(kAltSpace));
  EXPECT_EQ(panel().calls,
            (std::vector<std::string>{"acceptMouse", "makeKey"}));
  EXPECT_EQ(fake.application.activations, activations + 1);
  // The panel is re-placed first.
  EXPECT_EQ(takeCommands(),
            (std::vector<json>{kGeometry, action("toggleExpand")}));

  EXPECT_TRUE(press(kControlShiftG));
  EXPECT_EQ(takeCommands(),
            (std::vector<json>{kGeometry, action("toggleVoiceCall")}));
}

TEST_F(KeyboardAndMenuTest, AltSpaceBeforeThereIsAPanelDoesNothing) {
  fake.screens.list.clear();
  start();
  EXPECT_TRUE(press(kAltSpace));
  EXPECT_TRUE(press(kControlShiftG));
  EXPECT_EQ(fake.application.activations, 0);
  EXPECT_TRUE(fake.panels.panels.empty());
}

TEST_F(KeyboardAndMenuTest, TheExpandedPanelOwnsItsNavigationKeys) {
  start();
  // Collapsed: every navigation key belongs to the other applications.
  for (const HotKey &key : {kLeft, kRight, kEscape, kControlV, kControlK})
    EXPECT_FALSE(press(key));

  report(true);
  EXPECT_TRUE(press(kLeft));
  EXPECT_TRUE(press(kRight));
  EXPECT_TRUE(press(kEscape));
  EXPECT_TRUE(press(kControlK));
  EXPECT_EQ(takeCommands(),
            (std::vector<json>{action("prevBot"), action("nextBot"),
                               action("escape"), action("openPicker")}));

  // Typing: the arrows move the text cursor instead.
  report(true, true);
  EXPECT_FALSE(press(kLeft));
  EXPECT_FALSE(press(kRight));
  EXPECT_TRUE(press(kEscape));
  EXPECT_TRUE(press(kControlK));
  EXPECT_EQ(takeCommands(),
            (std::vector<json>{action("escape"), action("openPicker")}));

  report(false);
  for (const HotKey &key : {kLeft, kRight, kEscape, kControlV, kControlK})
    EXPECT_FALSE(press(key));
}

TEST_F(KeyboardAndMenuTest, ThePasteKeyPastesTextIntoTheOpenPanelOnly) {
  start();
  report(true);
  EXPECT_TRUE(press(kControlV));
  EXPECT_EQ(web().pastes, 1);

  // A paste or jump that was queued while the panel closed does nothing.
  fake.hotKeys.handler(6);
  fake.hotKeys.handler(7);
  report(false);
  EXPECT_EQ(web().pastes, 1);
  EXPECT_TRUE(takeCommands().empty());
}

TEST_F(KeyboardAndMenuTest, TheStatusItemFollowsThePagesReports) {
  start();
  EXPECT_EQ(statusItem().titles.back(), "\u2726 Chief");
  post({{"type", "hitRect"}, {"botName", "Nova"}, {"callPhase", "connecting"}});
  EXPECT_EQ(statusItem().titles.back(), "\U0001F399\uFE0F Nova");
  ASSERT_TRUE(statusItem().find({"End Voice Call (Nova)"}));

  json bots = json::array();
  for (int i = 1; i <= 13; ++i)
    bots.push_back({{"id", "b" + std::to_string(i)},
                    {"name", "Bot " + std::to_string(i)}});
  post({{"type", "rosterLoaded"}, {"bots", bots}, {"selectedBotId", "b3"}});
  const platform::MenuItem *chosen = statusItem().find({"Bots (13)", "Bot 3"});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->checked, true);
}

TEST_F(KeyboardAndMenuTest, ChoosingABotSelectsItInThePage) {
  start();
  post({{"type", "rosterLoaded"},
        {"bots",
         {{{"id", "b1"}, {"name", "Ada"}}, {{"id", "b2"}, {"name", "Bo"}}}},
        {"selectedBotId", "b1"}});
  takeCommands();
  panel().calls.clear();
  int menus = statusItem().menusSet;

  ASSERT_TRUE(statusItem().choose({"Bo"}));
  EXPECT_EQ(panel().calls,
            (std::vector<std::string>{"acceptMouse", "makeKey"}));
  json selectBot = {{"action", "selectBot"}, {"botId", "b2"}};
  EXPECT_EQ(takeCommands(), std::vector<json>{selectBot});
  // The page's next report rebuilds the menu, not the choice; the choice is
  // recorded, so that menu checks it.
  EXPECT_EQ(statusItem().menusSet, menus);
  post({{"type", "hitRect"}});
  using Listed = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(menuBots(), (Listed{{"Ada", false}, {"Bo", true}}));

  ASSERT_TRUE(statusItem().choose({"Toggle Quorin (Alt+Space)"}));
  ASSERT_TRUE(
      statusItem().choose({"Start Voice Call with Chief (Ctrl+Shift+G)"}));
  EXPECT_EQ(takeCommands(),
            (std::vector<json>{kGeometry, action("toggleExpand"), kGeometry,
                               action("toggleVoiceCall")}));
}

// Without a screen there is no panel, so no page and no roster either: the
// menu's items that would show the panel do nothing.
TEST_F(KeyboardAndMenuTest, WithoutAPanelTheMenuShowsNothing) {
  fake.screens.list.clear();
  start();
  EXPECT_TRUE(menuBots().empty());
  ASSERT_TRUE(statusItem().choose({"Toggle Quorin (Alt+Space)"}));
  ASSERT_TRUE(
      statusItem().choose({"Start Voice Call with Chief (Ctrl+Shift+G)"}));
  EXPECT_EQ(fake.application.activations, 0);
  EXPECT_TRUE(fake.panels.panels.empty());
}

TEST_F(KeyboardAndMenuTest, QuitFromTheMenuGivesEveryKeyBack) {
  start();
  report(true);
  ASSERT_TRUE(statusItem().choose({"Quit Quorin"}));
  EXPECT_TRUE(fake.application.terminated);
  EXPECT_EQ(fake.hotKeys.unregistered,
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(server()->running);
}

} // namespace
