/*
 * Checks StatusMenu against a FakePlatform whose status bar, bundle, workspace and application
 * record the titles, menus, opened applications and termination the menu causes. The fixture
 * builds the menu over a shared PageState and action callbacks that append names to `ran`, then
 * creates the status item once. Each test edits the page, calls rebuildStatusMenu or
 * updateStatusItemAppearance, and reads the result back from the fake item. describe flattens the
 * menu tree into text lines so whole menus compare as vectors, and choose on the fake item follows
 * a path of titles to run an item's action.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menu/StatusMenu.h"
#include "support/FakePlatform.h"

using platform::MenuItem;

namespace {

// C++ designated initializers must follow the members' declaration order, so this order mirrors
// StatusMenu::Services.
StatusMenu::Services services(FakePlatform &fake) {
  return {.application = fake.application,
          .bundle = fake.bundle,
          .statusBar = fake.statusBar,
          .workspace = fake.workspace};
}

// Title prefixes, each ending in a space: kStar outside a call, kMicrophone while connecting or
// live.
const std::string kStar = "\u2726 ";
const std::string kMicrophone = "\U0001F399\uFE0F ";

// One line per item: "---" for a separator, "(title)" for a disabled item,
// "[x] " / "[ ] " before items with a check mark slot, " >" after a submenu
// title, followed by its items indented by two spaces.
void describe(const std::vector<MenuItem> &items, std::vector<std::string> &out,
              const std::string &indent = "") {
  // Recursion adds two spaces per level, so a child of a submenu reads "  [ ] Bot 1".
  for (const auto &item : items) {
    if (item.kind == MenuItem::Kind::separator) {
      out.push_back(indent + "---");
      continue;
    }
    std::string line = item.title;
    if (item.checked)
      line = (*item.checked ? "[x] " : "[ ] ") + line;
    // The check mark is added before the parentheses, so a disabled checked item reads "([x]
    // title)".
    if (!item.enabled)
      line = "(" + line + ")";
    if (item.kind == MenuItem::Kind::submenu)
      line += " >";
    out.push_back(indent + line);
    // Runs for each non-separator item; an item without children adds no lines.
    describe(item.items, out, indent + "  ");
  }
}

// Entry i gets id "bi" and name "Bot i", counting from 1, so roster(3) holds b1 to b3.
std::vector<std::map<std::string, std::string>> roster(int count) {
  std::vector<std::map<std::string, std::string>> bots;
  for (int i = 1; i <= count; ++i)
    bots.push_back({{"id", "b" + std::to_string(i)},
                    {"name", "Bot " + std::to_string(i)}});
  return bots;
}

std::string repeat(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

class StatusMenuTest : public ::testing::Test {
protected:
  // The body runs after all members are built, so the display name is in the bundle before
  // makeStatusItem, and each test starts with one status item.
  StatusMenuTest() {
    fake.bundle.info["CFBundleDisplayName"] = "Quorin";
    menu.makeStatusItem();
  }

  // at(0) throws when no item was made, failing the test instead of reading past the end.
  FakeStatusItem &item() { return *fake.statusBar.items.at(0); }

  // Rebuilds first so the lines reflect the page as it stands now.
  std::vector<std::string> lines() {
    menu.rebuildStatusMenu();
    std::vector<std::string> out;
    describe(item().menu, out);
    return out;
  }

  // Fills the first three StatusMenuActions callbacks in order; the last two stay empty.
  StatusMenuActions recording() {
    return {[this] { ran.push_back("toggleRazodExpand"); },
            [this] { ran.push_back("toggleVoiceCall"); },
            [this](const std::string &id) { ran.push_back("select " + id); },
            {},
            {}};
  }

  FakePlatform fake;
  std::vector<std::string> ran;
  PageState page;
  // Declared after fake, ran and page, so those exist before the menu that refers to them and
  // before the callbacks that capture this can run.
  StatusMenu menu{services(fake), page, recording(),
                  "org.example.Zarvo.desktop"};
};

// Only the exact phases "live" and "connecting" switch the prefix; the match is case-sensitive, so
// "Live" and an empty phase keep the star. With a default page the bot name is "Chief".
TEST_F(StatusMenuTest, TitleShowsAMicrophoneOnlyDuringACall) {
  struct Case {
    const char *phase;
    std::string prefix;
  } cases[] = {
      {"idle", kStar},   {"live", kMicrophone}, {"connecting", kMicrophone},
      {"ending", kStar}, {"", kStar},           {"Live", kStar}};
  for (const auto &c : cases) {
    page.currentCallPhase = c.phase;
    menu.updateStatusItemAppearance();
    // titles records each title handed to the item; back() is the latest.
    EXPECT_EQ(item().titles.back(), c.prefix + "Chief") << c.phase;
  }
}

TEST_F(StatusMenuTest, MenuWithoutARoster) {
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Toggle Quorin (Alt+Space)",
                         "Start Voice Call with Chief (Ctrl+Shift+G)",
                         "---",
                         "Open Desktop Zarvo.app",
                         "---",
                         "Quit Quorin",
                     }));
  const auto &items = item().menu;
  // The shortcuts of the first two items appear only in their titles; no key equivalent is set on
  // them.
  EXPECT_EQ(items[0].keyEquivalent, "");
  EXPECT_EQ(items[1].keyEquivalent, "");
  EXPECT_EQ(items[3].keyEquivalent, "o");
  EXPECT_EQ(items[5].keyEquivalent, "q");
}

TEST_F(StatusMenuTest, VoiceItemOffersToEndEveryPhaseButIdle) {
  page.currentBotName = "Nova";
  // Unlike the title, which keeps the star for an empty phase, the menu offers to end the call for
  // every phase but "idle", the empty one included.
  for (const char *phase : {"connecting", "live", "ending", ""}) {
    page.currentCallPhase = phase;
    EXPECT_EQ(lines()[1], "End Voice Call (Nova)") << phase;
  }
  page.currentCallPhase = "idle";
  EXPECT_EQ(lines()[1], "Start Voice Call with Nova (Ctrl+Shift+G)");
}

TEST_F(StatusMenuTest, UpToTwelveBotsAreListedUnderADisabledHeader) {
  page.rosterBots = roster(12);
  page.selectedBotId = "b2";
  auto menuLines = lines();
  std::vector<std::string> expected = {"(Bots)", "[ ] Bot 1", "[x] Bot 2"};
  for (int i = 3; i <= 12; ++i)
    expected.push_back("[ ] Bot " + std::to_string(i));
  expected.push_back("---");
  EXPECT_EQ(std::vector<std::string>(menuLines.begin() + 3,
                                     menuLines.begin() + 3 + 14),
            expected);
  // Three items come before the roster (toggle, voice, separator), fourteen belong to it (header,
  // twelve bots, separator) and three follow (open, separator, quit): twenty lines.
  EXPECT_EQ(menuLines.size(), 3u + 14u + 3u);
}

TEST_F(StatusMenuTest, ThirteenBotsGoIntoASubmenuCountingEveryEntry) {
  page.rosterBots = roster(13);
  // An entry without a name gets no item but is still counted.
  page.rosterBots[4].erase("name");
  // An entry without an id is dropped as well, yet the submenu title still counts thirteen.
  page.rosterBots[7].erase("id");
  page.selectedBotId = "b13";
  auto menuLines = lines();
  std::vector<std::string> expected = {"Bots (13) >"};
  for (int i = 1; i <= 13; ++i)
    if (i != 5 && i != 8)
      expected.push_back("  [ ] Bot " + std::to_string(i));
  // The loop's last entry is Bot 13, the selected one, so only its mark is flipped.
  expected.back() = "  [x] Bot 13";
  expected.push_back("---");
  EXPECT_EQ(
      std::vector<std::string>(menuLines.begin() + 3, menuLines.end() - 3),
      expected);
}

TEST_F(StatusMenuTest, LongNamesAreCutInUserPerceivedCharacters) {
  // A thumbs-up with a skin tone is two code points and eight bytes; a
  // letter with a combining accent two code points and three bytes.
  const std::string thumbs = "\U0001F44D\U0001F3FD";
  const std::string accented = "e\u0301";
  struct Case {
    std::string name;
    std::string title;
    bool toolTip;
  } cases[] = {
      {repeat("a", 48), repeat("a", 48), false},
      {repeat("a", 49), repeat("a", 47) + "\u2026", true},
      {repeat(thumbs, 48), repeat(thumbs, 48), false},
      {repeat(thumbs, 49), repeat(thumbs, 47) + "\u2026", true},
      {repeat(accented, 48), repeat(accented, 48), false},
      {"x" + repeat(accented, 48), "x" + repeat(accented, 46) + "\u2026", true},
      {"", "", false},
  };
  // Names longer than 48 perceived characters are cut to 47 plus the ellipsis, 48 in all; "x" with
  // 48 accented letters is 49, so it keeps "x" and 46 letters. Only a cut title carries the full
  // name as tooltip.
  for (const auto &c : cases) {
    page.rosterBots = {{{"id", "long"}, {"name", c.name}}};
    menu.rebuildStatusMenu();
    // Index 4 is the single bot: toggle, voice, separator and the disabled header come first.
    const MenuItem &bot = item().menu.at(4);
    EXPECT_EQ(bot.title, c.title) << c.name;
    if (c.toolTip)
      EXPECT_EQ(bot.toolTip, c.name);
    else
      EXPECT_FALSE(bot.toolTip) << c.name;
  }
}

TEST_F(StatusMenuTest, ItemsRunTheirActions) {
  page.rosterBots = roster(13);
  menu.rebuildStatusMenu();
  EXPECT_TRUE(item().choose({"Toggle Quorin (Alt+Space)"}));
  EXPECT_TRUE(item().choose({"Start Voice Call with Chief (Ctrl+Shift+G)"}));
  // A path names the submenu by its title without the " >" marker and the bot by its title without
  // the check mark.
  EXPECT_TRUE(item().choose({"Bots (13)", "Bot 7"}));
  EXPECT_EQ(ran, (std::vector<std::string>{"toggleRazodExpand",
                                           "toggleVoiceCall", "select b7"}));

  // Opening uses the application identifier passed to the fixture's StatusMenu.
  EXPECT_TRUE(item().choose({"Open Desktop Zarvo.app"}));
  EXPECT_EQ(fake.workspace.openedApplications,
            std::vector<std::string>{"org.example.Zarvo.desktop"});

  EXPECT_FALSE(fake.application.terminated);
  EXPECT_TRUE(item().choose({"Quit Quorin"}));
  EXPECT_TRUE(fake.application.terminated);
}

// The page reports itself on every open and close of the panel: the
// desktop's menu host is handed a title or menu only when it would differ,
// and the menu kept still acts for the roster it shows.
TEST_F(StatusMenuTest, ReportsThatChangeNothingShownLeaveTheItemAlone) {
  page.rosterBots = roster(2);
  page.selectedBotId = "b1";
  // Four rounds of reports with nothing changed hand over only what the first round set: one title
  // and one menu.
  for (int i = 0; i < 4; ++i) {
    menu.updateStatusItemAppearance();
    menu.rebuildStatusMenu();
  }
  EXPECT_EQ(item().titles, std::vector<std::string>{kStar + "Chief"});
  EXPECT_EQ(item().menusSet, 1);

  struct Change {
    const char *what;
    std::function<void()> apply;
  } changes[] = {
      {"the call phase", [&] { page.currentCallPhase = "live"; }},
      {"the selected bot", [&] { page.selectedBotId = "b2"; }},
      {"an id behind the same name", [&] { page.rosterBots[0]["id"] = "b9"; }},
      {"a name", [&] { page.rosterBots[1]["name"] = "Nova"; }},
  };
  for (const auto &change : changes) {
    // Each change alters what the menu holds, so the first of the two rebuilds sets a new menu and
    // the second, repeating it, sets none.
    int menus = item().menusSet;
    change.apply();
    menu.rebuildStatusMenu();
    menu.rebuildStatusMenu();
    EXPECT_EQ(item().menusSet, menus + 1) << change.what;
  }
  // Bot 1 now carries id b9, so the menu kept after the id change selects b9 though its text never
  // changed.
  EXPECT_TRUE(item().choose({"Bot 1"}));
  EXPECT_EQ(ran, std::vector<std::string>{"select b9"});

  // The phase became live above; the first update adds the microphone title, the second repeats it
  // and adds nothing.
  menu.updateStatusItemAppearance();
  menu.updateStatusItemAppearance();
  EXPECT_EQ(item().titles,
            (std::vector<std::string>{kStar + "Chief", kMicrophone + "Chief"}));
}

TEST_F(StatusMenuTest, TheHeaderCannotBeChosen) {
  page.rosterBots = roster(2);
  menu.rebuildStatusMenu();
  // The roster header is disabled, so choose runs nothing and returns false.
  EXPECT_FALSE(item().choose({"Bots"}));
}

TEST_F(StatusMenuTest, WithoutADesktopApplicationNothingIsOpened) {
  // An empty application identifier makes openDesktopApp do nothing.
  StatusMenu bare(services(fake), page, recording(), "");
  bare.openDesktopApp();
  EXPECT_TRUE(fake.workspace.openedApplications.empty());
}

TEST_F(StatusMenuTest, TheApplicationNameComesFromTheBundle) {
  fake.bundle.info["CFBundleDisplayName"] = "Zarvo Diduz";
  EXPECT_EQ(lines().front(), "Toggle Zarvo Diduz (Alt+Space)");
  EXPECT_EQ(lines().back(), "Quit Zarvo Diduz");
  // With no display name in the bundle the menu still reads "Quorin".
  fake.bundle.info.clear();
  EXPECT_EQ(lines().back(), "Quit Quorin");
}

TEST_F(StatusMenuTest, WithoutAStatusAreaNothingIsShownAndNothingFails) {
  // The fake status bar then refuses items; the test passes as long as none of the calls below
  // throws.
  fake.statusBar.available = false;
  StatusMenu hidden(services(fake), page, recording(), "");
  hidden.makeStatusItem();
  EXPECT_FALSE(hidden.hasStatusItem());
  hidden.updateStatusItemAppearance();
  hidden.rebuildStatusMenu();
}

TEST_F(StatusMenuTest, AnActionFromAMenuThatOutlivedItsOwnerDoesNothing) {
  std::vector<MenuItem> items;
  {
    StatusMenu gone(services(fake), page, recording(),
                    "org.example.Zarvo.desktop");
    page.rosterBots = roster(1);
    // Copies the items while the menu exists; gone never made a status item, yet menuItems still
    // yields them.
    items = gone.menuItems();
  }
  // Each copied action, run after its menu is destroyed, must reach no callback, open no
  // application and terminate nothing.
  for (auto &entry : items)
    if (entry.action)
      entry.action();
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(fake.workspace.openedApplications.empty());
  EXPECT_FALSE(fake.application.terminated);
}

} // namespace
