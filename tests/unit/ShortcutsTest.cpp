// The toggle and voice-call shortcuts the user chooses: their accelerator
// text, the keys that stand in for a taken toggle key at start, changes made
// from the page's settings, the desktop's own shortcut service keeping them,
// and actions asked for from outside the process.
#include <gtest/gtest.h>

#include "input/Shortcut.h"
#include "support/PanelFixture.h"

using nlohmann::json;
using platform::HotKey;
namespace Modifier = platform::HotKeyModifier;

namespace {

// A HotKey is built from its key name, then its modifier mask. Modifier::command is written as
// Control and Modifier::option as Alt in the accelerators and labels below.
HotKey named(std::uint32_t modifiers, const char *name) {
  return {name, modifiers};
}

// Alt+Space and Ctrl+Shift+G are the default toggle and voice-call keys, as the first
// ShortcutsTest shows.
const HotKey kAltSpace = named(Modifier::option, "space");
const HotKey kControlShiftG = named(Modifier::command | Modifier::shift, "g");
// The other two space keys are the replacements tried, in order, after Ctrl+Alt+Space, when the
// toggle key is taken; Ctrl+Alt+K is a plain choice from the page.
const HotKey kControlAltSpace =
    named(Modifier::command | Modifier::option, "space");
const HotKey kControlShiftSpace =
    named(Modifier::command | Modifier::shift, "space");
const HotKey kSuperAltSpace =
    named(Modifier::super | Modifier::option, "space");
const HotKey kControlAltK = named(Modifier::command | Modifier::option, "k");

// Parsing accepts modifiers in any order and case, plus aliases such as <ctrl>, <MOD1> and
// <Primary>, and lowercases letter and space key names while keeping names such as Page_Up and
// F12. Writing puts Control first. Text with no key, an unknown modifier, an unclosed bracket, or
// a key name containing a space or ';' does not parse.
TEST(ShortcutText, ReadsGtkAcceleratorsAndWritesThemOneWay) {
  struct Case {
    const char *text;
    std::optional<HotKey> key;
    const char *accelerator;
    const char *label;
  } cases[] = {
      {"<Alt>space", kAltSpace, "<Alt>space", "Alt+Space"},
      {"<Shift><Control>G", kControlShiftG, "<Control><Shift>g",
       "Ctrl+Shift+G"},
      {"<ctrl><MOD1>Space", kControlAltSpace, "<Control><Alt>space",
       "Ctrl+Alt+Space"},
      {"<Primary>k", named(Modifier::command, "k"), "<Control>k", "Ctrl+K"},
      {"<Super>Page_Up", named(Modifier::super, "Page_Up"), "<Super>Page_Up",
       "Super+Page Up"},
      {"F12", named(0, "F12"), "F12", "F12"},
      {"", std::nullopt, "", ""},
      {"<Alt>", std::nullopt, "", ""},
      {"<Hyper>x", std::nullopt, "", ""},
      {"<Alt", std::nullopt, "", ""},
      {"<Alt>two words", std::nullopt, "", ""},
      {"<Alt>a;rm", std::nullopt, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto key = Shortcut::parse(c.text);
    ASSERT_EQ(key, c.key);
    if (!key)
      continue;
    EXPECT_EQ(Shortcut::accelerator(*key), c.accelerator);
    EXPECT_EQ(Shortcut::label(*key), c.label);
    // Writing then parsing again gives back the same key, so a stored accelerator always reads
    // back as the key that was written.
    EXPECT_EQ(Shortcut::parse(Shortcut::accelerator(*key)), key);
  }
}

// Every text here must parse, because the result is dereferenced before problem is called.
// Function keys stand alone only up to F35; F36 needs a modifier like any other key, and Shift
// alone is never enough.
TEST(ShortcutText, AKeyNeedsControlAltOrSuperExceptTheFunctionKeys) {
  struct Case {
    const char *text;
    bool usable;
  } cases[] = {
      {"<Alt>space", true}, {"<Super>a", true},
      {"<Control>1", true}, {"F5", true},
      {"<Shift>F35", true}, {"a", false},
      {"<Shift>a", false},  {"space", false},
      {"F36", false},       {"<Shift>Escape", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto problem = Shortcut::problem(*Shortcut::parse(c.text));
    EXPECT_EQ(!problem, c.usable);
    if (problem) {
      EXPECT_NE(problem->find("needs Control, Alt or Super"),
                std::string::npos);
    }
  }
}

// Panel tests for the shortcuts through the whole controller. Identifier 1 is the toggle key and
// identifier 2 the voice-call key.
class ShortcutsTest : public PanelTest {
protected:
  // The return value says whether a registered hot key took the press. Running the clock
  // afterwards lets the action's commands reach the recorded list.
  bool press(const HotKey &key) {
    bool taken = fake.hotKeys.press(key);
    fake.clock.runUntilIdle();
    return taken;
  }

  // Sets one shortcut from the page; the settings object of the answer.
  json choose(const char *setting, const json &value) {
    // Earlier commands are dropped first so that the single expected command is the answer to this
    // change. A missing "data" gives null, which makes the callers' field checks fail instead of
    // throwing.
    takeCommands();
    post({{"type", "settingsSet"}, {"key", setting}, {"value", value}});
    fake.clock.runUntilIdle();
    auto commands = takeCommands();
    EXPECT_EQ(commands.size(), 1u);
    return commands.empty() ? json() : commands.back().value("data", json());
  }

  std::vector<std::string> menuTitles() {
    std::vector<std::string> titles;
    for (const auto &item : fake.statusBar.items.at(0)->menu)
      titles.push_back(item.title);
    // Only the first two menu items, the toggle and the voice-call entries, are compared.
    return {titles.begin(), titles.begin() + 2};
  }

  // Ends this controller and launches a new one on the same stored
  // settings and desktop, as the next run of the application would, up to
  // its hot keys.
  void restart() {
    // Terminating first frees the old registrations, so the new controller finds the keys as the
    // next run would, with only heldElsewhere taken.
    app->applicationWillTerminate();
    app = AppDelegate::create(fake.platform);
    launch();
    fake.clock.runUntilIdle();
  }

  // The key the toggle identifier is registered with now.
  std::optional<HotKey> toggleKey() {
    // Only an active registration counts, so a key given up after a change or a clear reads as
    // nullopt.
    for (const auto &registration : fake.hotKeys.registrations)
      if (registration->active && registration->identifier == 1)
        return registration->key;
    return std::nullopt;
  }
};

TEST_F(ShortcutsTest, TheDefaultsAreTakenAndShownAsTheKeysInEffect) {
  start();
  EXPECT_EQ(fake.hotKeys.activeIdentifiers(),
            (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(fake.hotKeys.registrations[0]->key, kAltSpace);
  EXPECT_EQ(fake.hotKeys.registrations[1]->key, kControlShiftG);
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{
                              "Toggle Quorin (Alt+Space)",
                              "Start Voice Call with Chief (Ctrl+Shift+G)"}));
  // "sounds" is set only to draw a full settings answer. The empty shortcutNotice and the absence
  // of any notification show that the defaults caused nothing to report.
  json settings = choose("sounds", true);
  EXPECT_EQ(settings["toggleShortcut"], "<Alt>space");
  EXPECT_EQ(settings["toggleShortcutLabel"], "Alt+Space");
  EXPECT_EQ(settings["callShortcut"], "<Control><Shift>g");
  EXPECT_EQ(settings["callShortcutLabel"], "Ctrl+Shift+G");
  EXPECT_EQ(settings["shortcutNotice"], "");
  EXPECT_TRUE(fake.alert.notifications.empty());
}

TEST_F(ShortcutsTest, ATakenToggleKeyIsReplacedByTheFirstFreeAlternative) {
  // Alt+Space is held elsewhere, so the first free replacement, Ctrl+Alt+Space, is registered
  // under the toggle identifier instead.
  fake.hotKeys.heldElsewhere = {kAltSpace};
  start();
  EXPECT_EQ(toggleKey(), kControlAltSpace);
  EXPECT_EQ(menuTitles()[0], "Toggle Quorin (Ctrl+Alt+Space)");
  takeCommands();
  EXPECT_TRUE(press(kControlAltSpace));
  EXPECT_EQ(takeCommands().back(), json({{"action", "toggleExpand"}}));

  // Told once, with the key in effect and where to change it; the settings
  // say the same for as long as it holds.
  ASSERT_EQ(fake.alert.notifications.size(), 1u);
  EXPECT_EQ(fake.alert.notifications[0].first,
            "Quorin opens with Ctrl+Alt+Space");
  const std::string notice = fake.alert.notifications[0].second;
  EXPECT_NE(notice.find("Alt+Space is taken by another application"),
            std::string::npos);
  EXPECT_NE(notice.find("Quorin’s settings"), std::string::npos);
  json settings = choose("sounds", true);
  EXPECT_EQ(settings["toggleShortcut"], "<Control><Alt>space");
  EXPECT_EQ(settings["shortcutNotice"], notice);
  // The user's choice stays stored: the next run tries Alt+Space first.
  EXPECT_FALSE(fake.userDefaults.stored.contains("quorin.toggleShortcut"));

  // The same replacement on the next run is not news.
  restart();
  EXPECT_EQ(toggleKey(), kControlAltSpace);
  EXPECT_EQ(fake.alert.notifications.size(), 1u);

  // Another one is.
  fake.hotKeys.heldElsewhere = {kAltSpace, kControlAltSpace};
  // Ctrl+Alt+Space now taken too, Ctrl+Shift+Space is next in the order, and a different
  // replacement is announced again.
  restart();
  EXPECT_EQ(toggleKey(), kControlShiftSpace);
  ASSERT_EQ(fake.alert.notifications.size(), 2u);
  EXPECT_EQ(fake.alert.notifications[1].first,
            "Quorin opens with Ctrl+Shift+Space");

  // With every key taken, the notice names the command to bind instead.
  fake.hotKeys.heldElsewhere = {kAltSpace, kControlAltSpace, kControlShiftSpace,
                                kSuperAltSpace};
  // With all four keys taken, nothing is registered and the notice gives the command-line toggle
  // to bind instead.
  restart();
  EXPECT_EQ(toggleKey(), std::nullopt);
  ASSERT_EQ(fake.alert.notifications.size(), 3u);
  EXPECT_EQ(fake.alert.notifications[2].first, "Quorin has no key to open it");
  EXPECT_NE(fake.alert.notifications[2].second.find(
                "/Contents/MacOS/Quorin --toggle"),
            std::string::npos);

  // Alt+Space free again: it is used, silently, and a later replacement is
  // news once more.
  fake.hotKeys.heldElsewhere.clear();
  restart();
  EXPECT_EQ(toggleKey(), kAltSpace);
  fake.hotKeys.heldElsewhere = {kAltSpace};
  // Using Alt+Space again cleared the memory of the last replacement, so Ctrl+Alt+Space, announced
  // in the first run, counts as news once more and the count reaches four.
  restart();
  EXPECT_EQ(fake.alert.notifications.size(), 4u);
}

TEST_F(ShortcutsTest, AKeyChosenInThePageIsTakenAtOnceAndKeptForTheNextRun) {
  start();
  // The text from the page is normalised before it is stored and reported: Alt before Control
  // comes back as Control then Alt.
  json settings = choose("toggleShortcut", "<Alt><Control>k");
  EXPECT_FALSE(settings.contains("note"));
  EXPECT_EQ(settings["toggleShortcut"], "<Control><Alt>k");
  EXPECT_EQ(settings["toggleShortcutLabel"], "Ctrl+Alt+K");
  EXPECT_EQ(toggleKey(), kControlAltK);
  // The old key is released as soon as the new one is registered.
  EXPECT_FALSE(press(kAltSpace));
  EXPECT_TRUE(press(kControlAltK));
  EXPECT_EQ(menuTitles()[0], "Toggle Quorin (Ctrl+Alt+K)");

  // F9 needs no modifier because function keys may stand alone.
  settings = choose("callShortcut", "F9");
  EXPECT_EQ(settings["callShortcutLabel"], "F9");
  EXPECT_EQ(menuTitles()[1], "Start Voice Call with Chief (F9)");
  takeCommands();
  EXPECT_TRUE(press(named(0, "F9")));
  EXPECT_EQ(takeCommands().back(), json({{"action", "toggleVoiceCall"}}));

  restart();
  EXPECT_EQ(toggleKey(), kControlAltK);
  // After the restart the voice-call key is the last registration, so its key shows that F9 was
  // stored.
  EXPECT_EQ(fake.hotKeys.registrations.back()->key, named(0, "F9"));
}

TEST_F(ShortcutsTest, ARefusedChoiceKeepsTheOldKeyAndSaysWhy) {
  // Ctrl+Alt+K is held elsewhere so that the first case is refused at registration rather than by
  // parsing.
  fake.hotKeys.heldElsewhere = {kControlAltK};
  start();
  struct Case {
    json value;
    const char *note;
  } cases[] = {
      {"<Control><Alt>k",
       "Ctrl+Alt+K is taken by another application; Alt+Space stays in "
       "effect."},
      {"<Shift>a", "Shift+A cannot be a shortcut: it needs Control, Alt or "
                   "Super with it (function keys may stand alone)."},
      {"<Alt>sp ace", "That is not a shortcut."},
      {42, "That is not a shortcut."},
      {"<Control>v", "Ctrl+V is the open panel’s own key."},
      {"<Shift><Control>g", "Ctrl+Shift+G already starts a voice call."},
  };
  // The cases run in turn on one controller. Each refusal carries its own note and leaves
  // Alt+Space registered, reported and not stored. The note names the key in normal form, so
  // "<Shift><Control>g" is reported as Ctrl+Shift+G, which clashes with the voice-call key. Ctrl+V
  // is refused as the open panel's own key.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value.dump());
    json settings = choose("toggleShortcut", c.value);
    EXPECT_EQ(settings["note"], c.note);
    EXPECT_EQ(settings["toggleShortcut"], "<Alt>space");
    EXPECT_EQ(toggleKey(), kAltSpace);
    EXPECT_FALSE(fake.userDefaults.stored.contains("quorin.toggleShortcut"));
  }
  EXPECT_TRUE(press(kAltSpace));
}

TEST_F(ShortcutsTest, ClearingAShortcutLetsItsKeyGoUntilTheUserChoosesAgain) {
  start();
  // The empty string, "none" and null all clear the key. The menu entry then drops its
  // parenthesised key.
  for (json none : {json(""), json("none"), json(nullptr)}) {
    SCOPED_TRACE(none.dump());
    json settings = choose("toggleShortcut", none);
    EXPECT_EQ(settings["toggleShortcut"], "");
    EXPECT_EQ(settings["toggleShortcutLabel"], "");
    EXPECT_EQ(toggleKey(), std::nullopt);
    EXPECT_FALSE(press(kAltSpace));
    EXPECT_EQ(menuTitles()[0], "Toggle Quorin");
  }
  // No key is a choice: the next run takes none, and tells nothing.
  restart();
  EXPECT_EQ(toggleKey(), std::nullopt);
  EXPECT_TRUE(fake.alert.notifications.empty());
}

TEST_F(ShortcutsTest, AStoredTextThatIsNoShortcutFallsBackToTheDefault) {
  // Stored text that is refused, whether it parses with a problem or does not parse at all, falls
  // back to that shortcut's default.
  fake.userDefaults.stored["quorin.toggleShortcut"] = std::string("<Shift>a");
  fake.userDefaults.stored["quorin.callShortcut"] = std::string("nonsense <");
  start();
  EXPECT_EQ(toggleKey(), kAltSpace);
  EXPECT_EQ(fake.hotKeys.registrations[1]->key, kControlShiftG);
}

TEST_F(ShortcutsTest, WhereTheDesktopKeepsShortcutsItsKeysAreTheOnesInEffect) {
  // With the desktop service present, both shortcuts are handed to it with the chosen keys as
  // preferences, and the application itself registers none.
  fake.hotKeys.desktopService = true;
  fake.userDefaults.stored["quorin.toggleShortcut"] =
      std::string("<Control><Alt>k");
  start();
  // Handed over with the chosen keys as the desktop's starting point, and
  // nothing taken meanwhile.
  ASSERT_EQ(fake.hotKeys.desktopShortcuts.size(), 2u);
  EXPECT_EQ(fake.hotKeys.desktopShortcuts[0].id, "toggle");
  EXPECT_EQ(fake.hotKeys.desktopShortcuts[0].identifier, 1u);
  EXPECT_EQ(fake.hotKeys.desktopShortcuts[0].preferredKey, kControlAltK);
  EXPECT_EQ(fake.hotKeys.desktopShortcuts[1].id, "voice-call");
  EXPECT_EQ(fake.hotKeys.desktopShortcuts[1].preferredKey, kControlShiftG);
  EXPECT_TRUE(fake.hotKeys.activeIdentifiers().empty());
  // Changing a key from the page is refused while the desktop keeps the shortcuts. Only a note is
  // checked here; its exact text is checked further down.
  EXPECT_NE(choose("toggleShortcut", "<Control><Alt>j")["note"], nullptr);

  // The desktop's words for the keys it gave are what the user reads.
  fake.hotKeys.desktopBound(platform::DesktopTriggers{{1, "Meta+Q"}});
  fake.clock.runUntilIdle();
  EXPECT_TRUE(fake.hotKeys.activeIdentifiers().empty());
  EXPECT_EQ(menuTitles(),
            (std::vector<std::string>{"Toggle Quorin (Meta+Q)",
                                      "Start Voice Call with Chief"}));
  json settings = choose("sounds", true);
  EXPECT_EQ(settings["toggleShortcutLabel"], "Meta+Q");
  EXPECT_EQ(settings["callShortcutLabel"], "");
  EXPECT_EQ(settings["shortcutsByDesktop"], true);
  EXPECT_NE(settings["shortcutNotice"].get<std::string>().find(
                "the desktop’s own shortcut settings"),
            std::string::npos);
  EXPECT_TRUE(fake.alert.notifications.empty());

  takeCommands();
  // The page reports itself first, since outside actions wait for that report, as the last test
  // shows.
  post({{"type", "hitRect"}, {"isOpen", false}});
  takeCommands();
  EXPECT_TRUE(fake.hotKeys.activateDesktopShortcut("toggle"));
  fake.clock.runUntilIdle();
  EXPECT_EQ(takeCommands().back(), json({{"action", "toggleExpand"}}));

  // The keys are changed in the desktop's settings, not in the page.
  settings = choose("toggleShortcut", "<Control><Alt>j");
  EXPECT_EQ(settings["note"], "The desktop keeps Quorin’s shortcuts: change "
                              "them in the desktop’s own shortcut settings.");
  // The refused change leaves the stored toggle text as it was.
  EXPECT_EQ(fake.userDefaults.stringValue("quorin.toggleShortcut"),
            "<Control><Alt>k");
  EXPECT_TRUE(fake.hotKeys.activeIdentifiers().empty());
  // A change made there shows at once, in the menu and an open page.
  fake.hotKeys.desktopBound(
      platform::DesktopTriggers{{1, "Meta+K"}, {2, "Meta+G"}});
  fake.clock.runUntilIdle();
  EXPECT_EQ(menuTitles(),
            (std::vector<std::string>{"Toggle Quorin (Meta+K)",
                                      "Start Voice Call with Chief (Meta+G)"}));
  auto commands = takeCommands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back()["data"]["toggleShortcutLabel"], "Meta+K");
  EXPECT_TRUE(fake.hotKeys.activateDesktopShortcut("voice-call"));
  fake.clock.runUntilIdle();
  EXPECT_EQ(takeCommands().back(), json({{"action", "toggleVoiceCall"}}));

  // Should the service go, the application takes the chosen keys itself.
  fake.hotKeys.desktopBound(std::nullopt);
  fake.clock.runUntilIdle();
  EXPECT_EQ(toggleKey(), kControlAltK);
  EXPECT_EQ(fake.hotKeys.activeIdentifiers(),
            (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(menuTitles()[0], "Toggle Quorin (Ctrl+Alt+K)");
  EXPECT_TRUE(press(kControlAltK));
  EXPECT_EQ(choose("sounds", true)["shortcutsByDesktop"], false);
}

TEST_F(ShortcutsTest, ADesktopThatGivesNoToggleKeyIsToldOfOnce) {
  fake.hotKeys.desktopService = true;
  start();
  // The desktop gave a key for the voice call only, so the missing toggle key is announced once,
  // with the same notice text as the settings.
  fake.hotKeys.desktopBound(platform::DesktopTriggers{{2, "Ctrl+Shift+G"}});
  ASSERT_EQ(fake.alert.notifications.size(), 1u);
  EXPECT_EQ(fake.alert.notifications[0].first, "Quorin has no key to open it");
  EXPECT_EQ(choose("sounds", true)["shortcutNotice"],
            fake.alert.notifications[0].second);
  EXPECT_EQ(menuTitles()[0], "Toggle Quorin");

  restart();
  // The same missing toggle key on the next run is not announced again.
  fake.hotKeys.desktopBound(platform::DesktopTriggers{{2, "Ctrl+Shift+G"}});
  EXPECT_EQ(fake.alert.notifications.size(), 1u);
  // Given one, then losing it again, is news again.
  restart();
  // Once the desktop has given a toggle key, losing it again raises a second notification.
  fake.hotKeys.desktopBound(platform::DesktopTriggers{{1, "Alt+Space"}});
  restart();
  fake.hotKeys.desktopBound(platform::DesktopTriggers{});
  EXPECT_EQ(fake.alert.notifications.size(), 2u);
}

TEST_F(ShortcutsTest, OutsideActionsWaitForThePageThenToggleOrCall) {
  start();
  takeCommands();
  // Actions that arrive before the page has reported itself are held. The unknown action produces
  // nothing.
  fake.application.lifecycle.activateAction("toggle");
  fake.application.lifecycle.activateAction("unknown");
  fake.clock.runUntilIdle();
  // The page has not reported itself yet.
  EXPECT_TRUE(takeCommands().empty());
  post({{"type", "hitRect"}, {"isOpen", false}});
  auto commands = takeCommands();
  ASSERT_FALSE(commands.empty());
  // The held toggle is delivered once the page reports itself with hitRect.
  EXPECT_EQ(commands.back(), json({{"action", "toggleExpand"}}));

  // After the page has reported itself, outside actions are turned into their commands directly.
  fake.application.lifecycle.activateAction("voice-call");
  EXPECT_EQ(takeCommands().back(), json({{"action", "toggleVoiceCall"}}));
  fake.application.lifecycle.activateAction("toggle");
  EXPECT_EQ(takeCommands().back(), json({{"action", "toggleExpand"}}));
}

} // namespace
