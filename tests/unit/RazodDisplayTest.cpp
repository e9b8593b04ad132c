/*
 * Tests for RazodDisplay's static helpers. They cover the size of the notch area, where the panel
 * hangs on a screen, which screen holds a point, and how the primary, preferred and chosen screens
 * are picked. Each test builds Screen values with the local helpers and sets a FakeScreens list,
 * mouse position and FakeUserDefaults store. It then compares the helper's result with numbers
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include "presentation/RazodDisplay.h"
#include "support/FakePlatform.h"

using platform::Rect;
using platform::Screen;

namespace {

// Sets only the number, frame and top inset, so the two auxiliary top areas keep their default
// values.
Screen makeScreen(std::uint32_t number, Rect frame, double inset = 0) {
  Screen s;
  s.displayNumber = number;
  s.frame = frame;
  s.safeAreaTopInset = inset;
  return s;
}

// A 1512-point-wide notched screen whose camera housing is `gap` wide.
Screen notched(double gap, double inset) {
  Screen s = makeScreen(1, {{0, 0}, {1512, 982}}, inset);
  // Splits the width left over beside the housing into two equal side areas. For example, a gap of
  // 100 gives sides of 706, and the right area starts at x 806. Both areas are 32 high at y 950,
  // the top strip of a 982-high frame.
  double side = (1512 - gap) / 2;
  s.auxiliaryTopLeftArea = Rect{{0, 950}, {side, 32}};
  s.auxiliaryTopRightArea = Rect{{side + gap, 950}, {side, 32}};
  return s;
}

} // namespace

// A housing counts only when its gap is strictly between 100 and 320. Then the width is the gap
// and the height is the inset, but never below 32. Otherwise the result is 185 by 32 whatever the
// inset: exactly 100, exactly 320 and a plain screen with inset 38 all give 185 by 32.
TEST(RazodDisplayTest, NotchGeometry) {
  struct Case {
    const char *name;
    Screen screen;
    double width, height;
  };
  Screen plain = makeScreen(1, {{0, 0}, {1512, 982}}, 38);
  const Case cases[] = {
      {"gap of exactly 100", notched(100, 38), 185, 32},
      {"gap of 100.5", notched(100.5, 38), 100.5, 38},
      {"gap of exactly 320", notched(320, 38), 185, 32},
      {"gap of 319.5", notched(319.5, 20), 319.5, 32},
      {"inset below 32", notched(200, 24), 200, 32},
      {"inset of 38", notched(200, 38), 200, 38},
      {"no auxiliary areas", plain, 185, 32},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto [w, h] = RazodDisplay::geometry(c.screen);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

// The panel is centred across the screen with its top on the screen's top edge. On the first
// screen, x = (1512 − 500) / 2 = 506 and y = 982 − 500 = 482. On the second, y = −200 + 1080 − 500
// = 380.
TEST(RazodDisplayTest, PanelHangsFromTheTopEdgeCentred) {
  EXPECT_EQ(
      RazodDisplay::frame(makeScreen(1, {{0, 0}, {1512, 982}}), {500, 500}),
      (Rect{{506, 482}, {500, 500}}));
  EXPECT_EQ(RazodDisplay::frame(makeScreen(2, {{1512, -200}, {1920, 1080}}),
                                {500, 500}),
            (Rect{{1512 + 710, 380}, {500, 500}}));
}

TEST(RazodDisplayTest, PointsBelongToScreensByTheUnflippedRule) {
  FakeScreens screens;
  screens.list = {makeScreen(1, {{0, 0}, {1000, 800}}),
                  makeScreen(2, {{1000, 0}, {800, 600}})};
  struct Case {
    platform::Point point;
    std::uint32_t screen; // 0: none
  };
  // A point belongs to a screen when minX ≤ x < maxX and minY < y ≤ maxY. So the top row and left
  // edge are inside, while the bottom row and right edge are not.
  const Case cases[] = {
      {{500, 800}, 1},  // top row is in
      {{500, 0}, 0},    // bottom row is out
      {{0, 400}, 1},    // left edge is in
      {{1000, 300}, 2}, // a right edge belongs to the neighbour
      {{1400, 700}, 0}, // gap above the smaller screen
      {{-1, 400}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
    auto found = RazodDisplay::screen(screens, c.point);
    EXPECT_EQ(found ? found->displayNumber : 0u, c.screen);
  }
}

// With no setting, preferred follows the screen under the mouse. When the mouse is over no screen,
// underMouse and preferred fall back to primary, the first screen listed.
TEST(RazodDisplayTest, PrimaryAndPreferredScreens) {
  FakeScreens screens;
  FakeUserDefaults defaults;
  Screen menuBar = makeScreen(1, {{0, 0}, {1000, 800}});
  Screen external = makeScreen(2, {{1000, 0}, {800, 600}});
  screens.list = {menuBar, external};
  screens.mouse = {1400, 700}; // in the gap above the external screen

  EXPECT_EQ(RazodDisplay::primary(screens), menuBar);
  EXPECT_EQ(RazodDisplay::underMouse(screens), menuBar);
  EXPECT_EQ(RazodDisplay::preferred(screens, defaults), menuBar);

  screens.mouse = {1400, 300};
  EXPECT_EQ(RazodDisplay::preferred(screens, defaults), external);
  // Only the exact value "builtin" pins the panel. Other case variants, "mouse" and the empty
  // string all follow the mouse.
  for (const char *value : {"mouse", "Builtin", ""}) {
    defaults.stored["quorin.display"] = std::string(value);
    EXPECT_EQ(RazodDisplay::preferred(screens, defaults), external) << value;
  }
  defaults.stored["quorin.display"] = std::string("builtin");
  EXPECT_EQ(RazodDisplay::preferred(screens, defaults), menuBar);

  // A screen with a camera housing is primary wherever it is in the list.
  Screen builtIn = makeScreen(3, {{-1512, 0}, {1512, 982}}, 32);
  screens.list = {menuBar, builtIn};
  EXPECT_EQ(RazodDisplay::preferred(screens, defaults), builtIn);

  // With no screens listed, primary comes from screens.main and is empty when that is unset.
  screens.list.clear();
  EXPECT_FALSE(RazodDisplay::primary(screens));
  screens.main = external;
  EXPECT_EQ(RazodDisplay::primary(screens), external);
}

// chosen matches a given screen by displayNumber among the connected ones and returns the
// connected entry. When the given screen is absent or not connected, it falls back to preferred.
TEST(RazodDisplayTest, AGivenScreenThatIsGoneGivesWayToThePreferredOne) {
  FakeScreens screens;
  FakeUserDefaults defaults;
  Screen preferred = makeScreen(69733248, {{0, 0}, {1512, 982}});
  Screen gone = makeScreen(5, {{-1920, 0}, {1920, 1080}});
  screens.list = {preferred};
  screens.mouse = {700, 500};
  EXPECT_EQ(RazodDisplay::chosen(screens, defaults, gone), preferred);
  EXPECT_EQ(RazodDisplay::chosen(screens, defaults, std::nullopt), preferred);

  // Connected, it is the one, known by its number.
  screens.list.push_back(gone);
  Screen renamed = gone;
  renamed.frame = {{0, 0}, {10, 10}};
  EXPECT_EQ(RazodDisplay::chosen(screens, defaults, renamed), gone);
  // The result carries the connected frame, not the renamed one: x = −1920 + (1920 − 500) / 2, y =
  // 1080 − 500 = 580.
  EXPECT_EQ(RazodDisplay::frame(*RazodDisplay::chosen(screens, defaults, gone),
                                {500, 500}),
            (Rect{{-1920 + 710, 580}, {500, 500}}));

  screens.list.clear();
  EXPECT_FALSE(RazodDisplay::chosen(screens, defaults, gone));
}
