// The status item as a desktop's status area sees it over D-Bus: a watcher
// and host of the test's own read the item's label and its exported menu,
// and click its items.
#include <gtest/gtest.h>
#include <memory>

#include "MainLoop.h"
#include "TrayHost.h"
#include "platform/linux/AppIndicatorStatusBar.h"

using namespace platform;
using platform::linux_impl::AppIndicatorStatusBar;
using platform::linux_impl::GtkRuntime;

namespace {

// Sets only the title and action; checked, tool tip, kind and key stay at MenuItem's defaults
// unless a test sets them.
MenuItem action(std::string title, std::function<void()> run) {
  MenuItem item;
  item.title = std::move(title);
  item.action = std::move(run);
  return item;
}

// The top level's labels, "---" for a separator.
std::vector<std::string> labelsOf(const MenuNode &menu) {
  std::vector<std::string> labels;
  // Only direct children are read, so a submenu contributes its own label and none of its entries.
  for (const auto &child : menu.children)
    labels.push_back(child.property("type") == "separator"
                         ? "---"
                         : child.property("label"));
  return labels;
}

class AppIndicatorStatusBarTest : public ::testing::Test {
protected:
  // A fatal assertion here keeps the test body from running when GTK cannot reach the session's
  // display.
  void SetUp() override { ASSERT_TRUE(gtk.ensure()) << "needs an X display"; }

  // Polls the host until `check` accepts the menu it reads.
  template <typename Check> std::optional<MenuNode> layoutWhen(Check check) {
    std::optional<MenuNode> menu;
    // The layout is read again on every spin because the export reaches the host asynchronously;
    // the value returned is whatever the last read gave, which may be empty.
    spinMainLoopUntil([&] {
      menu = host.layout();
      return menu && check(*menu);
    });
    return menu;
  }

  GtkRuntime gtk;
  // Declared after gtk, so it is built after the runtime it is given, since members are built in
  // declaration order.
  AppIndicatorStatusBar statusBar{gtk, "app.quorin.test", "/opt/icons"};
  TrayHost host;
  std::vector<std::string> ran;
};

TEST_F(AppIndicatorStatusBarTest, TheTitleIsTheIndicatorsLabel) {
  std::string error;
  // The watcher is up before the item exists, so the item can register at once; the last two tests
  // cover a watcher that arrives later and none at all.
  ASSERT_TRUE(host.start(error)) << error;
  auto item = statusBar.makeStatusItem();
  ASSERT_TRUE(item);
  item->setTitle("\u2726 Chief");
  ASSERT_TRUE(host.waitForItem());
  // The label is polled because it reaches the host after the item registers; once it matches, the
  // other properties are read without waiting.
  EXPECT_TRUE(spinMainLoopUntil(
      [&] { return host.itemProperty("XAyatanaLabel") == "\u2726 Chief"; }));
  EXPECT_EQ(host.itemProperty("Title"), "\u2726 Chief");
  EXPECT_EQ(host.itemProperty("Status"), "Active");
  // The icon name and theme path are not set by any call on the item; the path is the one given to
  // the status bar.
  EXPECT_EQ(host.itemProperty("IconName"), "quorin-status");
  EXPECT_EQ(host.itemProperty("IconThemePath"), "/opt/icons");

  // A title with a code point above U+FFFF and a variation selector must replace the earlier label
  // unchanged.
  item->setTitle("\U0001F399\uFE0F Nova");
  EXPECT_TRUE(spinMainLoopUntil([&] {
    return host.itemProperty("XAyatanaLabel") == "\U0001F399\uFE0F Nova";
  }));
}

TEST_F(AppIndicatorStatusBarTest, TheMenuIsExportedWithItsStates) {
  std::string error;
  ASSERT_TRUE(host.start(error)) << error;
  auto item = statusBar.makeStatusItem();
  ASSERT_TRUE(host.waitForItem());

  MenuItem header;
  header.title = "Bots";
  header.enabled = false;
  MenuItem chosen = action("Chief", [] {});
  chosen.checked = true;
  MenuItem other = action("Nova", [] {});
  // Setting checked to false, unlike leaving it unset, makes the entry a checkmark item with state
  // 0, as the Toggle entry's empty toggle-type shows.
  other.checked = false;
  MenuItem shortened = action("Long\u2026", [] {});
  shortened.checked = false;
  shortened.toolTip = "Long name in full";
  MenuItem submenu;
  submenu.kind = MenuItem::Kind::submenu;
  submenu.title = "Bots (13)";
  submenu.items = {action("Inner", [] {})};
  MenuItem quit = action("Quit Quorin", [] {});
  quit.keyEquivalent = "q";
  item->setMenu({action("Toggle Quorin (Alt+Space)", [] {}),
                 MenuItem::separator(), header, chosen, other, shortened,
                 submenu, MenuItem::separator(), quit});

  // Waiting for the last entry's label means the whole menu has been exported before it is
  // compared.
  auto menu =
      layoutWhen([](const MenuNode &m) { return m.find("Quit Quorin"); });
  ASSERT_TRUE(menu);
  EXPECT_EQ(labelsOf(*menu),
            (std::vector<std::string>{"Toggle Quorin (Alt+Space)", "---",
                                      "Bots", "Chief", "Nova", "Long\u2026",
                                      "Bots (13)", "---", "Quit Quorin"}));

  // The default "true" stands for a missing enabled property, so only a disabled entry reads
  // otherwise.
  EXPECT_EQ(menu->find("Bots")->property("enabled", "true"), "false");
  EXPECT_EQ(menu->find("Chief")->property("toggle-type"), "checkmark");
  EXPECT_EQ(menu->find("Chief")->property("toggle-state"), "1");
  EXPECT_EQ(menu->find("Nova")->property("toggle-state"), "0");
  EXPECT_EQ(menu->find("Toggle Quorin (Alt+Space)")->property("toggle-type"),
            "");
  EXPECT_EQ(menu->find("Long\u2026")->property("accessible-desc"),
            "Long name in full");
  EXPECT_EQ(menu->find("Bots (13)")->property("children-display"), "submenu");
  ASSERT_EQ(menu->find("Bots (13)")->children.size(), 1u);
  EXPECT_EQ(menu->find("Bots (13)")->children[0].property("label"), "Inner");
  // The key equivalent "q" is exported as a Control shortcut.
  EXPECT_EQ(menu->find("Quit Quorin")->property("shortcut"),
            "[['Control', 'q']]");
}

TEST_F(AppIndicatorStatusBarTest, ClickingRunsTheActionAndKeepsTheCheckMark) {
  std::string error;
  ASSERT_TRUE(host.start(error)) << error;
  auto item = statusBar.makeStatusItem();
  ASSERT_TRUE(host.waitForItem());

  MenuItem nova = action("Nova", [this] { ran.push_back("nova"); });
  nova.checked = false;
  MenuItem chief = action("Chief", [this] { ran.push_back("chief"); });
  chief.checked = true;
  // This one replaces the whole menu while it runs.
  MenuItem replace = action("Replace", [this, &item] {
    ran.push_back("replace");
    item->setMenu({action("Fresh", [] {})});
  });
  item->setMenu({nova, chief, replace});
  auto menu = layoutWhen([](const MenuNode &m) { return m.find("Replace"); });
  ASSERT_TRUE(menu);

  ASSERT_TRUE(host.click(menu->find("Nova")->id));
  ASSERT_TRUE(host.click(menu->find("Chief")->id));
  // Clicks reach the actions asynchronously, so the test waits for both and then checks they ran
  // in click order.
  EXPECT_TRUE(spinMainLoopUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"nova", "chief"}));
  // The marks still show what the application said, not the clicks.
  menu = host.layout();
  // Read again after the clicks, without waiting, to show that clicking does not flip
  // toggle-state.
  EXPECT_EQ(menu->find("Nova")->property("toggle-state"), "0");
  EXPECT_EQ(menu->find("Chief")->property("toggle-state"), "1");

  ASSERT_TRUE(host.click(menu->find("Replace")->id));
  // The menu set from inside the running action must take over: Fresh appears and Nova is gone.
  menu = layoutWhen([](const MenuNode &m) { return m.find("Fresh"); });
  ASSERT_TRUE(menu);
  EXPECT_EQ(ran.back(), "replace");
  EXPECT_FALSE(menu->find("Nova"));
}

// A new menu of the same shape changes the entries the desktop already
// has; entries are added, replaced and removed only where the shape differs.
TEST_F(AppIndicatorStatusBarTest, ANewMenuChangesTheEntriesInPlace) {
  std::string error;
  ASSERT_TRUE(host.start(error)) << error;
  auto item = statusBar.makeStatusItem();
  ASSERT_TRUE(host.waitForItem());

  // Builds menus of one shape that differ in the first label, the checked bot, the submenu's entry
  // and whether the submenu is there at all.
  auto bots = [this](const std::string &call, const std::string &chosen,
                     bool withSubmenu) {
    std::vector<MenuItem> items{
        action(call, [this, call] { ran.push_back(call); })};
    items.push_back(MenuItem::separator());
    for (std::string bot : {"Chief", "Nova"}) {
      MenuItem entry = action(bot, [this, bot] { ran.push_back(bot); });
      entry.checked = bot == chosen;
      entry.toolTip = bot + " in full";
      items.push_back(entry);
    }
    if (withSubmenu) {
      MenuItem more;
      more.kind = MenuItem::Kind::submenu;
      more.title = "More";
      more.items = {action("Inner " + chosen, [] {})};
      items.push_back(more);
    }
    MenuItem quit = action("Quit Quorin", [] {});
    quit.keyEquivalent = "q";
    items.push_back(quit);
    return items;
  };
  auto idsOf = [](const MenuNode &menu) {
    std::vector<int> ids;
    for (const auto &child : menu.children)
      ids.push_back(child.id);
    return ids;
  };

  item->setMenu(bots("Start Voice Call", "Chief", true));
  auto before =
      layoutWhen([](const MenuNode &m) { return m.find("Inner Chief"); });
  ASSERT_TRUE(before);

  item->setMenu(bots("End Voice Call", "Nova", true));
  // The wait covers the first label, the submenu entry and the check, so the layout compared is
  // the fully updated one.
  auto after = layoutWhen([](const MenuNode &m) {
    return m.find("End Voice Call") && m.find("Inner Nova") &&
           m.find("Nova")->property("toggle-state") == "1";
  });
  ASSERT_TRUE(after);
  // Equal top-level ids mean each entry was updated rather than removed and added again.
  EXPECT_EQ(idsOf(*after), idsOf(*before));
  // The submenu's entry keeps its id too, although its label changed.
  EXPECT_EQ(after->find("Inner Nova")->id, before->find("Inner Chief")->id);
  EXPECT_EQ(after->find("Chief")->property("toggle-state"), "0");
  EXPECT_EQ(after->find("Nova")->property("accessible-desc"), "Nova in full");
  EXPECT_EQ(after->find("Quit Quorin")->property("shortcut"),
            "[['Control', 'q']]");
  // The entry runs what the newest menu gave it.
  ASSERT_TRUE(host.click(after->find("End Voice Call")->id));
  // ran was empty before this click, so the only record must be the label the newest menu gave.
  EXPECT_TRUE(spinMainLoopUntil([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<std::string>{"End Voice Call"});

  // Without the submenu the entries before it stay and the rest follow.
  item->setMenu(bots("End Voice Call", "Nova", false));
  // Waits for the submenu to disappear rather than for a label, since no label in this menu is
  // new.
  auto shorter = layoutWhen([](const MenuNode &m) { return !m.find("More"); });
  ASSERT_TRUE(shorter);
  EXPECT_EQ(labelsOf(*shorter),
            (std::vector<std::string>{"End Voice Call", "---", "Chief", "Nova",
                                      "Quit Quorin"}));
  // Nova comes before the removed submenu, so it keeps the id it had.
  EXPECT_EQ(shorter->find("Nova")->id, after->find("Nova")->id);
  EXPECT_EQ(shorter->find("Quit Quorin")->property("shortcut"),
            "[['Control', 'q']]");
}

TEST_F(AppIndicatorStatusBarTest, LabelsAreShownLiterally) {
  std::string error;
  ASSERT_TRUE(host.start(error)) << error;
  auto item = statusBar.makeStatusItem();
  ASSERT_TRUE(host.waitForItem());
  item->setMenu({action("snake_case_bot", [] {})});
  auto menu = layoutWhen([](const MenuNode &m) { return !m.children.empty(); });
  ASSERT_TRUE(menu);
  // An underscore in a dbusmenu label marks a mnemonic unless doubled.
  EXPECT_EQ(menu->children[0].property("label"), "snake__case__bot");
}

// The panel restarts: its watcher leaves the bus and a new one takes the
// name. The item registers with the new one by itself, label and menu
// intact.
TEST_F(AppIndicatorStatusBarTest, TheItemComesBackWhenTheWatcherRestarts) {
  // Held in a unique_ptr so this watcher can be destroyed mid-test and leave the bus, as a
  // restarting panel would.
  auto first = std::make_unique<TrayHost>();
  std::string error;
  ASSERT_TRUE(first->start(error)) << error;
  auto item = statusBar.makeStatusItem();
  item->setTitle("\u2726 Chief");
  item->setMenu({action("Toggle", [] {})});
  ASSERT_TRUE(first->waitForItem());
  first.reset();
  // Half a second with no watcher lets the item see it leave before the fixture's host takes the
  // name.
  gint64 until = g_get_monotonic_time() + G_TIME_SPAN_SECOND / 2;
  spinMainLoopUntil([&] { return g_get_monotonic_time() > until; });

  // No new call is made on the item; it must find the new watcher and register by itself.
  ASSERT_TRUE(host.start(error)) << error;
  ASSERT_TRUE(host.waitForItem());
  EXPECT_TRUE(spinMainLoopUntil(
      [&] { return host.itemProperty("XAyatanaLabel") == "\u2726 Chief"; }));
  auto menu = layoutWhen([](const MenuNode &m) { return !m.children.empty(); });
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->find("Toggle"));
}

TEST_F(AppIndicatorStatusBarTest, WithoutAWatcherTheItemStillWorks) {
  // No watcher on the bus: the library falls back to a tray icon, and
  // there is no tray either.
  auto item = statusBar.makeStatusItem();
  // makeStatusItem still returns an item when no watcher is on the bus.
  ASSERT_TRUE(item);
  int runs = 0;
  item->setTitle("\u2726 Chief");
  item->setMenu({action("Toggle", [&runs] { ++runs; })});
  // Spins for a second so any fallback work runs; the test passes if retitling and destroying the
  // item afterwards return normally.
  gint64 until = g_get_monotonic_time() + G_TIME_SPAN_SECOND;
  spinMainLoopUntil([&] { return g_get_monotonic_time() > until; });
  item->setTitle("\u2726 Nova");
  item.reset();
  SUCCEED();
}

} // namespace
