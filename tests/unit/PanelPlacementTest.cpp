/*
 * Checks where the panel rests on a screen, both directly through PanelPlacement::restFrame and
 * through the running app via the PanelTest fixture. "edge" hangs the panel from the screen's top
 * edge. "belowBar" hangs it under a bar only when the work area ends inside the screen below its
 * top. Every other case falls back to the edge.
 */
#include <gtest/gtest.h>

#include "presentation/PanelPlacement.h"
#include "support/PanelFixture.h"

using platform::Rect;
using platform::Screen;

namespace {

// A 1512 × 982 screen to the right of another; global y grows upwards, so a
// 32-point bar along the top leaves a work area 950 points high.
Screen screenWithWorkArea(std::optional<Rect> workArea) {
  Screen s;
  s.displayNumber = 7;
  s.frame = {{1600, 0}, {1512, 982}};
  s.workArea = workArea;
  return s;
}

// x is centred: 1600 + (1512 − 500) / 2 = 2106. y grows upwards, so the top edge gives 982 − 500 =
// 482.
const Rect kAtEdge{{1600 + 506, 482}, {500, 500}};

} // namespace

TEST(PanelPlacementTest, HangsFromTheEdgeOrBelowTheBar) {
  struct Case {
    const char *what;
    std::string placement;
    std::optional<Rect> workArea;
    Rect expected;
  };
  // The work-area top is 950, so the panel's bottom is 950 − 500 = 450.
  const Rect belowBar{{1600 + 506, 450}, {500, 500}};
  // The fallback cases each put the work area's top at or beyond the screen top (40 + 942 = 982,
  // 1200) or below it entirely (−50 + 40 = −10), or use an unknown placement word.
  const Case cases[] = {
      {"edge ignores the bar", "edge", Rect{{1600, 0}, {1512, 950}}, kAtEdge},
      {"below a top bar", "belowBar", Rect{{1600, 0}, {1512, 950}}, belowBar},
      // A dock on the left moves the work area, not the pouch: it stays
      // centred on the screen.
      {"below a bar beside a dock", "belowBar", Rect{{1664, 0}, {1448, 950}},
       belowBar},
      {"no bar along the top", "belowBar", Rect{{1600, 40}, {1512, 942}},
       kAtEdge},
      {"no work area named", "belowBar", std::nullopt, kAtEdge},
      {"a work area above the screen", "belowBar",
       Rect{{1600, 0}, {1512, 1200}}, kAtEdge},
      {"a work area below the screen", "belowBar",
       Rect{{1600, -50}, {1512, 40}}, kAtEdge},
      {"an unknown placement", "below", Rect{{1600, 0}, {1512, 950}}, kAtEdge},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PanelPlacement::restFrame(screenWithWorkArea(c.workArea),
                                        {500, 500}, c.placement),
              c.expected);
  }
}

class PlacementControllerTest : public PanelTest {
protected:
  // Models a bar of the given height along the top of the first fake screen by shortening its work
  // area.
  void barOf(double height) {
    auto &screen = fake.screens.list.at(0);
    screen.workArea = Rect{{0, 0}, {1512, 982 - height}};
  }
};

TEST_F(PlacementControllerTest, BelowBarHangsThePanelUnderTheDesktopsBar) {
  fake.userDefaults.stored["quorin.placement"] = std::string("belowBar");
  barOf(32);
  start();
  EXPECT_EQ(panel().currentFrame, (Rect{{506, 450}, {500, 500}}));
}

TEST_F(PlacementControllerTest, FollowsTheBarWhenTheWorkAreaChanges) {
  fake.userDefaults.stored["quorin.placement"] = std::string("belowBar");
  barOf(32);
  start();
  // A 48-point bar moves the panel to 982 − 48 − 500 = 434.
  barOf(48);
  fake.screens.fireChange();
  fake.clock.runUntilIdle();
  EXPECT_EQ(panel().currentFrame, (Rect{{506, 434}, {500, 500}}));
  // The bar goes away: the panel goes up to the edge.
  fake.screens.list.at(0).workArea.reset();
  fake.screens.fireChange();
  fake.clock.runUntilIdle();
  EXPECT_EQ(panel().currentFrame, (Rect{{506, 482}, {500, 500}}));
}

TEST_F(PlacementControllerTest, ChangingTheSettingReplacesThePanelAtOnce) {
  barOf(32);
  start();
  EXPECT_EQ(panel().currentFrame, (Rect{{506, 482}, {500, 500}}));
  // Frames are cleared so the next check counts only the moves caused by the setting change.
  panel().frames.clear();
  post({{"type", "settingsSet"}, {"key", "placement"}, {"value", "belowBar"}});
  fake.clock.runUntilIdle();
  // One move, no slide.
  EXPECT_EQ(panel().frames, (std::vector<Rect>{{{506, 450}, {500, 500}}}));
  post({{"type", "settingsSet"}, {"key", "placement"}, {"value", "edge"}});
  fake.clock.runUntilIdle();
  EXPECT_EQ(panel().currentFrame, (Rect{{506, 482}, {500, 500}}));
}
