#include <gtest/gtest.h>

#include "bridge/PageScripts.h"
#include "support/PanelFixture.h"

using platform::Rect;
using platform::Screen;

namespace {

Screen makeScreen(std::uint32_t number, Rect frame, bool notch) {
  Screen s;
  s.displayNumber = number;
  s.frame = frame;
  if (notch) {
    s.safeAreaTopInset = 37.5;
    double side = (frame.size.width - 188) / 2;
    s.auxiliaryTopLeftArea = Rect{{frame.origin.x, 0}, {side, 37.5}};
    s.auxiliaryTopRightArea =
        Rect{{frame.origin.x + side + 188, 0}, {side, 37.5}};
  }
  return s;
}

const Rect kLeft{{0, 0}, {1512, 982}};
const Rect kRight{{1512, 0}, {1920, 1080}};
const Rect kLeftTarget{{506, 482}, {500, 500}};
const Rect kRightTarget{{1512 + 710, 580}, {500, 500}};

nlohmann::json geometry(int width, int height, bool hw) {
  return {{"action", "setRazodGeometry"},
          {"razodWidth", width},
          {"razodHeight", height},
          {"hasHardwareRazod", hw}};
}

// Whether the panel is moving between screens: the move's remaining steps
// wait in virtual time. Once the start-up's geometry reports are over,
// nothing else of the application waits there in these tests (but the
// steps of a move called off, which wait to do nothing).
bool isMoving(const PanelHarness &harness) {
  return harness.fake.clock.pendingTasks() > 0;
}

class ScreenFollowingTest : public PanelTest {
protected:
  bool moving() const { return isMoving(*this); }
  // Two screens side by side; the panel starts on the left one.
  void setUpScreens(bool leftNotch, bool rightNotch) {
    fake.screens.list = {makeScreen(1, kLeft, leftNotch),
                         makeScreen(2, kRight, rightNotch)};
    fake.screens.mouse = {700, 500};
    start();
    fake.clock.advance(3.1); // past the start-up geometry reports
    takeCommands();
    web().scripts.clear();
    panel().frames.clear();
  }
  void pointerTo(platform::Point global) {
    fake.screens.mouse = global;
    fake.eventMonitors.deliver(platform::PointerEvent::mouseMoved);
  }
  std::vector<std::string> pouchScripts() {
    return takeScripts(
        "(function(){var p=document.getElementById('notch-pouch')");
  }
  void at(double t) { fake.clock.advance(t - (fake.clock.now() - moveStart)); }
  double moveStart = 0;
  void crossToRight() {
    moveStart = fake.clock.now();
    pointerTo({2000, 500});
  }
  // The screens change, and the main loop turns once.
  void screensChanged() {
    fake.screens.fireChange();
    fake.clock.runUntilIdle();
  }
};

} // namespace

TEST_F(ScreenFollowingTest, NotchToNotch) {
  setUpScreens(true, true);
  crossToRight();
  EXPECT_TRUE(moving());
  EXPECT_EQ(panelScreen(), 2u);
  EXPECT_EQ(pouchScripts(),
            std::vector<std::string>{PageScripts::pouchTucked(true, true)});
  at(0.259);
  EXPECT_EQ(panel().currentAlpha, 1);
  EXPECT_TRUE(takeCommands().empty());
  at(0.26);
  EXPECT_EQ(panel().currentAlpha, 0);
  EXPECT_EQ(panel().currentFrame, kRightTarget);
  EXPECT_EQ(takeCommands(),
            std::vector<nlohmann::json>{geometry(188, 37, true)});
  EXPECT_EQ(pouchScripts(),
            std::vector<std::string>{PageScripts::pouchTucked(true, false)});
  at(0.31);
  EXPECT_EQ(panel().currentAlpha, 1);
  EXPECT_EQ(pouchScripts(),
            std::vector<std::string>{PageScripts::pouchTucked(false, true)});
  at(0.689);
  EXPECT_TRUE(moving());
  at(0.69);
  EXPECT_FALSE(moving());
}

TEST_F(ScreenFollowingTest, PlainToPlainSlidesOutAndIn) {
  setUpScreens(false, false);
  crossToRight();
  EXPECT_TRUE(pouchScripts().empty());
  at(0.179);
  EXPECT_GT(panel().currentAlpha, 0);
  at(0.18);
  // Gone from the left screen; the slide in starts 40 points above the right.
  EXPECT_EQ(panel().frames.at(panel().frames.size() - 2),
            (Rect{{506, 522}, {500, 500}}));
  EXPECT_EQ(panel().currentFrame, (Rect{{2222, 620}, {500, 500}}));
  EXPECT_EQ(panel().currentAlpha, 0);
  EXPECT_EQ(takeCommands(),
            std::vector<nlohmann::json>{geometry(185, 32, false)});
  EXPECT_EQ(pouchScripts(),
            std::vector<std::string>{PageScripts::pouchTucked(false, false)});
  at(0.34);
  EXPECT_GT(panel().currentAlpha, 0.5);
  EXPECT_TRUE(moving());
  at(0.5);
  EXPECT_EQ(panel().currentFrame, kRightTarget);
  EXPECT_EQ(panel().currentAlpha, 1);
  EXPECT_FALSE(moving());
}

TEST_F(ScreenFollowingTest, NotchToPlainAndPlainToNotch) {
  setUpScreens(true, false);
  crossToRight();
  at(0.26);
  EXPECT_EQ(panel().currentAlpha, 0);
  EXPECT_EQ(pouchScripts(),
            (std::vector<std::string>{PageScripts::pouchTucked(true, true),
                                      PageScripts::pouchTucked(false, false)}));
  EXPECT_EQ(takeCommands(),
            std::vector<nlohmann::json>{geometry(185, 32, false)});
  at(0.579);
  EXPECT_TRUE(moving());
  at(0.58);
  EXPECT_FALSE(moving());
  EXPECT_EQ(panel().currentFrame, kRightTarget);

  // And back: the slide out, then the drop out of the notch.
  moveStart = fake.clock.now();
  pointerTo({700, 500});
  at(0.18);
  fake.clock.runUntilIdle();
  EXPECT_EQ(panel().currentFrame, kLeftTarget);
  EXPECT_EQ(panel().currentAlpha, 0);
  EXPECT_EQ(takeCommands(),
            std::vector<nlohmann::json>{geometry(188, 37, true)});
  at(0.23);
  EXPECT_EQ(panel().currentAlpha, 1);
  at(0.609);
  EXPECT_TRUE(moving());
  at(0.61);
  EXPECT_FALSE(moving());
}

TEST_F(ScreenFollowingTest, AChangeDuringAMoveIsFollowedRightAfterIt) {
  setUpScreens(false, false);
  crossToRight();
  at(0.1);
  pointerTo({700, 500}); // back before the move is over
  EXPECT_EQ(panelScreen(), 2u);
  at(0.5);
  EXPECT_EQ(panelScreen(), 1u) << "followed at once";
  EXPECT_TRUE(moving());
  at(1.0);
  EXPECT_EQ(panel().currentFrame, kLeftTarget);
  EXPECT_FALSE(moving());
}

TEST_F(ScreenFollowingTest, NoMoveWhenOpenInACallOrPinnedToTheNotch) {
  setUpScreens(true, false);
  post({{"type", "hitRect"}, {"isOpen", true}});
  crossToRight();
  EXPECT_EQ(panelScreen(), 1u);
  post({{"type", "hitRect"}, {"callPhase", "live"}});
  crossToRight();
  EXPECT_EQ(panelScreen(), 1u);
  post({{"type", "hitRect"}, {"callPhase", "idle"}});
  fake.userDefaults.stored["quorin.display"] = std::string("builtin");
  crossToRight();
  fake.clock.advance(2);
  EXPECT_EQ(panelScreen(), 1u);
  EXPECT_FALSE(moving());
}

TEST_F(ScreenFollowingTest, RepositioningPlacesAtOnce) {
  setUpScreens(false, false);
  // Collapsed and idle: the preferred screen, immediately.
  fake.screens.mouse = {2000, 500};
  screensChanged();
  EXPECT_EQ(panel().currentFrame, kRightTarget);
  EXPECT_EQ(panelScreen(), 2u);
  EXPECT_FALSE(moving());
  EXPECT_EQ(takeCommands(),
            std::vector<nlohmann::json>{geometry(185, 32, false)});
  EXPECT_TRUE(pouchScripts().empty());

  // Open: stays on the screen it hangs from while that exists...
  post({{"type", "hitRect"}, {"isOpen", true}});
  fake.screens.mouse = {700, 500};
  screensChanged();
  EXPECT_EQ(panel().currentFrame, kRightTarget);
  EXPECT_EQ(panelScreen(), 2u);
  // ...and goes under the pointer when that screen is unplugged.
  fake.screens.list.pop_back();
  screensChanged();
  EXPECT_EQ(panel().currentFrame, kLeftTarget);
  EXPECT_EQ(panelScreen(), 1u);
  takeCommands();

  // Without a panel a screen change does nothing.
  PanelHarness empty;
  empty.fake.screens.list.clear();
  empty.start();
  empty.fake.screens.fireChange();
  empty.fake.clock.runUntilIdle();
  EXPECT_TRUE(empty.fake.panels.panels.empty());
}

TEST_F(ScreenFollowingTest, OneChangeOfTheScreensIsOneReplacement) {
  setUpScreens(false, false);
  fake.screens.mouse = {2000, 500};
  // A monitor plugged in: added, monitors changed, size changed.
  for (int i = 0; i < 3; ++i)
    fake.screens.fireChange();
  EXPECT_TRUE(panel().frames.empty()) << "nothing before the loop turns";
  fake.clock.runUntilIdle();
  EXPECT_EQ(panel().frames, std::vector<Rect>{kRightTarget});
  EXPECT_EQ(takeCommands(),
            std::vector<nlohmann::json>{geometry(185, 32, false)});

  // Changes in later turns are each handled again.
  fake.screens.list.pop_back();
  fake.screens.mouse = {700, 500};
  screensChanged();
  screensChanged();
  EXPECT_EQ(panel().frames,
            (std::vector<Rect>{kRightTarget, kLeftTarget, kLeftTarget}));
  EXPECT_EQ(takeCommands(),
            (std::vector<nlohmann::json>{geometry(185, 32, false),
                                         geometry(185, 32, false)}));
}

// The screen a move heads for is unplugged while the move is under way, at
// each step of each kind of move: the panel lands on a screen that exists,
// the one the logic names, and stays there.
TEST_F(ScreenFollowingTest, ADirectPlacementCallsOffAMoveUnderWay) {
  struct Case {
    bool leftNotch, rightNotch;
    double unplugAt;
  };
  const Case cases[] = {
      {false, false, 0.1}, // sliding out
      {false, false, 0.3}, // sliding in
      {true, true, 0.1},   // tucking into the old notch
      {true, true, 0.3},   // dropping out of the new one
      {false, true, 0.2},  {true, false, 0.4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.leftNotch << c.rightNotch << " at " << c.unplugAt);
    PanelHarness h;
    h.fake.screens.list = {makeScreen(1, kLeft, c.leftNotch),
                           makeScreen(2, kRight, c.rightNotch)};
    h.start();
    h.fake.clock.advance(3.1);
    h.fake.screens.mouse = {2000, 500};
    h.fake.eventMonitors.deliver(platform::PointerEvent::mouseMoved);
    ASSERT_TRUE(isMoving(h));
    h.fake.clock.advance(c.unplugAt);
    h.fake.screens.list.pop_back();
    h.fake.screens.mouse = {700, 500};
    h.takeCommands();
    h.fake.screens.fireChange();
    h.fake.clock.runUntilIdle();

    EXPECT_EQ(h.panel().currentFrame, kLeftTarget);
    EXPECT_EQ(h.panel().currentAlpha, 1);
    EXPECT_EQ(h.panelScreen(), 1u);
    auto scripts = h.takeScripts(
        "(function(){var p=document.getElementById('notch-pouch')");
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back(), PageScripts::pouchTucked(false, false));

    // Nothing of the old move happens later.
    h.panel().frames.clear();
    h.takeCommands();
    h.fake.clock.advance(2);
    EXPECT_TRUE(h.panel().frames.empty());
    EXPECT_EQ(h.panel().currentAlpha, 1);
    EXPECT_EQ(h.panelScreen(), 1u);
    EXPECT_TRUE(h.takeCommands().empty());
    EXPECT_TRUE(h.takeScripts("(function(){var p=").empty());

    // The move is over, not left hanging: the pointer's next move onto a
    // screen that is back (before its news arrives) is followed at once.
    h.fake.screens.list.push_back(makeScreen(2, kRight, c.rightNotch));
    h.fake.screens.mouse = {2000, 500};
    h.fake.eventMonitors.deliver(platform::PointerEvent::mouseMoved);
    EXPECT_EQ(h.panelScreen(), 2u);
    EXPECT_TRUE(isMoving(h));
    h.fake.clock.advance(2);
    EXPECT_EQ(h.panel().currentFrame, kRightTarget);
  }
}
