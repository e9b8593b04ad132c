/*
 * Tests GlobalHotKeys against FakePlatform's hot-key registry. Its press reports whether a key is
 * registered, and its clock runs the queued main-queue work. Each action records its own name in
 * ran, so a test sees which action ran and that it ran only after runUntilIdle. The page's state
 * reaches the object only through updateExpandedNavigationHotKeys, which decides which navigation
 * identifiers are held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/GlobalHotKeys.h"
#include "support/FakePlatform.h"

using platform::HotKey;
namespace Modifier = platform::HotKeyModifier;

namespace {

// Every GlobalHotKeys built from the same fake shares that fake's registry, queue and clock.
GlobalHotKeys::Services services(FakePlatform &fake) {
  return {.mainQueue = fake.mainQueue,
          .hotKeys = fake.hotKeys,
          .userDefaults = fake.userDefaults,
          .bundle = fake.bundle,
          .files = fake.files};
}

const HotKey kAltSpace{"space", Modifier::option};
const HotKey kControlShiftG{"g", Modifier::command | Modifier::shift};
const HotKey kLeft{"Left"};
const HotKey kRight{"Right"};
const HotKey kEscape{"Escape"};
const HotKey kControlV{"v", Modifier::command};
const HotKey kControlK{"k", Modifier::command};

class GlobalHotKeysTest : public ::testing::Test {
protected:
  GlobalHotKeysTest() {
    // This order gives Alt+Space identifier 1 and Control+Shift+G identifier 2, as the
    // registration test checks.
    hotKeys.installHotKeyHandler();
    hotKeys.registerShortcuts();
    hotKeys.registerVoiceHotKey();
  }

  HotKeyActions recording() {
    auto record = [this](std::string name) {
      return [this, name] { ran.push_back(name); };
    };
    // The order is positional and must match the fields of HotKeyActions. The trailing {} leaves
    // the last field empty.
    return {record("toggleRazodExpand"), record("toggleVoiceCall"),
            record("cyclePrevBot"),      record("cycleNextBot"),
            record("handleEscapeKey"),   record("handlePasteKey"),
            record("handleJumpKey"),     {}};
  }

  FakePlatform fake;
  std::vector<std::string> ran;
  // Declared after fake and ran, so both exist when recording() hands out lambdas that reach ran
  // through this.
  GlobalHotKeys hotKeys{services(fake), recording()};
};

TEST_F(GlobalHotKeysTest, EachKeyRunsItsActionOnALaterTurnOfTheMainQueue) {
  hotKeys.updateExpandedNavigationHotKeys(true, true);
  struct Case {
    HotKey key;
    const char *action;
  } cases[] = {
      {kAltSpace, "toggleRazodExpand"}, {kControlShiftG, "toggleVoiceCall"},
      {kLeft, "cyclePrevBot"},          {kRight, "cycleNextBot"},
      {kEscape, "handleEscapeKey"},     {kControlV, "handlePasteKey"},
      {kControlK, "handleJumpKey"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.action);
    ran.clear();
    // press returns false when no registration holds the key.
    ASSERT_TRUE(fake.hotKeys.press(c.key));
    // The press only queues the work.
    EXPECT_TRUE(ran.empty());
    fake.clock.runUntilIdle();
    EXPECT_EQ(ran, std::vector<std::string>{c.action});
  }
}

TEST_F(GlobalHotKeysTest, UnknownIdentifiersDoNothing) {
  // These identifiers lie outside 1 through 7, so the handler drops them.
  for (std::uint32_t id : {0u, 8u, 0xFFFFFFFFu})
    fake.hotKeys.handler(id);
  fake.clock.runUntilIdle();
  EXPECT_TRUE(ran.empty());
}

TEST_F(GlobalHotKeysTest, PermanentKeysAreAltSpaceAndControlShiftG) {
  ASSERT_EQ(fake.hotKeys.registrations.size(), 2u);
  EXPECT_EQ(fake.hotKeys.registrations[0]->key, kAltSpace);
  EXPECT_EQ(fake.hotKeys.registrations[0]->identifier, 1u);
  EXPECT_EQ(fake.hotKeys.registrations[1]->key, kControlShiftG);
  EXPECT_EQ(fake.hotKeys.registrations[1]->identifier, 2u);
  EXPECT_EQ(fake.hotKeys.handlersSet, 1);
}

// These lists show that 3 and 4 are the arrows, and 5, 6 and 7 are the keys the open panel always
// takes.
TEST_F(GlobalHotKeysTest, NavigationKeysFollowTheLastReportedState) {
  struct Case {
    bool active, includeArrows;
    std::vector<std::uint32_t> registered;
  } cases[] = {
      {true, true, {1, 2, 5, 6, 7, 3, 4}}, // open, not typing
      {true, false, {1, 2, 5, 6, 7}},      // open, typing: arrows stay free
      {false, false, {1, 2}},              // closed
      {true, true, {1, 2, 5, 6, 7, 3, 4}}, // open again
      {true, true, {1, 2, 5, 6, 7, 3, 4}}, // the same report again
  };
  // The first report has nothing to give back. After that, each report unregisters every
  // navigation key still held (five, three, none, five) before registering again, which gives the
  // thirteen identifiers checked after the loop.
  for (const auto &c : cases) {
    hotKeys.updateExpandedNavigationHotKeys(c.active, c.includeArrows);
    EXPECT_EQ(fake.hotKeys.activeIdentifiers(), c.registered);
  }
  // Every report rebuilt the navigation keys from nothing.
  EXPECT_EQ(
      fake.hotKeys.unregistered,
      (std::vector<std::uint32_t>{3, 4, 5, 6, 7, 5, 6, 7, 3, 4, 5, 6, 7}));

  // While typing, the arrows reach the text field, not the page's bot cycle.
  hotKeys.updateExpandedNavigationHotKeys(true, false);
  EXPECT_FALSE(fake.hotKeys.press(kLeft));
  EXPECT_FALSE(fake.hotKeys.press(kRight));
  EXPECT_TRUE(fake.hotKeys.press(kEscape));
  EXPECT_TRUE(fake.hotKeys.press(kControlV));
  EXPECT_TRUE(fake.hotKeys.press(kControlK));
  // Collapsed: Control+K belongs to the frontmost application again.
  hotKeys.updateExpandedNavigationHotKeys(false, false);
  EXPECT_FALSE(fake.hotKeys.press(kControlK));
}

TEST_F(GlobalHotKeysTest, AKeyHeldElsewhereStaysUnregisteredAndTheRestWork) {
  fake.hotKeys.heldElsewhere = {kEscape, kAltSpace};
  GlobalHotKeys other(services(fake), recording());
  other.installHotKeyHandler();
  other.registerShortcuts();
  other.updateExpandedNavigationHotKeys(true, true);
  EXPECT_FALSE(fake.hotKeys.press(kEscape));
  EXPECT_TRUE(fake.hotKeys.press(kControlK));
  fake.clock.runUntilIdle();
  EXPECT_EQ(ran, std::vector<std::string>{"handleJumpKey"});

  // Nothing to give back for the keys it never had; the toggle identifier
  // went to the key that stood in for Alt+Space.
  fake.hotKeys.unregistered.clear();
  // other never registered the voice key, so identifier 2 does not come back. Neither does
  // Escape's 5, since that registration was refused.
  other.unregisterAll();
  EXPECT_EQ(fake.hotKeys.unregistered,
            (std::vector<std::uint32_t>{1, 3, 4, 6, 7}));
}

TEST_F(GlobalHotKeysTest, TerminationGivesBackEveryKeyPermanentOnesFirst) {
  hotKeys.updateExpandedNavigationHotKeys(true, true);
  // Identifiers come back in ascending order.
  hotKeys.unregisterAll();
  EXPECT_EQ(fake.hotKeys.unregistered,
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(fake.hotKeys.activeIdentifiers().empty());
  // A second termination has nothing left to do.
  hotKeys.unregisterAll();
  // The count stays at seven: keys already given back are not unregistered again.
  EXPECT_EQ(fake.hotKeys.unregistered.size(), 7u);
}

TEST(GlobalHotKeysLifetime, APressQueuedBeforeTheKeysWentAwayDoesNothing) {
  FakePlatform fake;
  int toggles = 0;
  {
    HotKeyActions actions;
    actions.toggleRazodExpand = [&toggles] { ++toggles; };
    GlobalHotKeys hotKeys(services(fake), actions);
    hotKeys.installHotKeyHandler();
    hotKeys.registerShortcuts();
    // The press is only queued here, and hotKeys is destroyed at the end of this block before the
    // queue runs.
    fake.hotKeys.press(kAltSpace);
  }
  fake.clock.runUntilIdle();
  EXPECT_EQ(toggles, 0);
}

} // namespace
