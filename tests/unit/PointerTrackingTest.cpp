#include <algorithm>

#include <gtest/gtest.h>

#include "bridge/PageScripts.h"
#include "support/PanelFixture.h"

using platform::PointerEvent;

namespace {

class PointerTrackingTest : public PanelTest {
protected:
  void SetUp() override {
    start();
    web().scripts.clear();
  }
  void open() {
    post({{"type", "hitRect"}, {"isOpen", true}});
    web().scripts.clear();
  }
  std::vector<std::string> collapsedReports() {
    return takeScripts("window.__onCollapsedPointer");
  }
  // What the page's pouch was told of the hover since the last call.
  std::vector<std::string> hoverReports() {
    return takeScripts("document.getElementById('notch-pouch')?.setAttribute");
  }
  // Whether a timer re-asserts a cursor the page asked for.
  bool cursorTimerRuns() const {
    const auto &timers = fake.mainQueue.timers;
    return std::any_of(timers.begin(), timers.end(),
                       [](const auto &timer) { return timer->isValid(); });
  }
};

} // namespace

TEST_F(PointerTrackingTest, TheHoverRegionDecidesPassThroughHoverAndReports) {
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {135, 61, true}, {133, 10, false}, {250, -5, true},     {250, 62, false},
      {134, -6, true}, {366, 20, false}, {365.9, 61.9, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    pointerAt(c.x, c.y);
    EXPECT_EQ(panel().ignoresMouseEvents(), !c.inside);
    // Each case crosses the region's edge: the pouch hears of it.
    EXPECT_EQ(hoverReports(),
              std::vector<std::string>{PageScripts::pouchHover(c.inside)});
    std::string expected =
        c.inside ? PageScripts::collapsedPointer(int(c.x), int(c.y))
                 : PageScripts::collapsedPointer(-1, -1);
    EXPECT_EQ(collapsedReports(), std::vector<std::string>{expected});
  }
}

TEST_F(PointerTrackingTest, HoverScriptOnlyOnChangesAndLocalEventsCountToo) {
  pointerAt(250, 20);
  pointerAt(251, 21, PointerEvent::mouseMoved, false);
  pointerAt(252, 22, PointerEvent::leftMouseDown, false);
  EXPECT_EQ(hoverReports(),
            std::vector<std::string>{PageScripts::pouchHover(true)});
  EXPECT_EQ(collapsedReports().size(), 3u);
  pointerAt(600, 300);
  pointerAt(700, 300);
  EXPECT_EQ(hoverReports(),
            std::vector<std::string>{PageScripts::pouchHover(false)});
  const std::vector<std::string> away{PageScripts::collapsedPointer(-1, -1)};
  EXPECT_EQ(collapsedReports(), away);
}

TEST_F(PointerTrackingTest, AwayIsToldOncePerLeaveReloadOrClose) {
  pointerAt(600, 300);
  const std::vector<std::string> once{PageScripts::collapsedPointer(-1, -1)};
  EXPECT_EQ(collapsedReports(), once);
  pointerAt(700, 300);
  pointerAt(800, 400);
  EXPECT_TRUE(collapsedReports().empty());
  // A (re)loaded page reports its rectangle first.
  post({{"type", "hitRect"}, {"isOpen", false}});
  pointerAt(810, 400);
  pointerAt(820, 400);
  EXPECT_EQ(collapsedReports(), once);
  // Open, the page hears cursor moves instead; closed again, it is told.
  open();
  pointerAt(600, 300);
  EXPECT_TRUE(collapsedReports().empty());
  post({{"type", "hitRect"}, {"isOpen", false}});
  pointerAt(610, 300);
  pointerAt(620, 300);
  EXPECT_EQ(collapsedReports(), once);
}

TEST_F(PointerTrackingTest, WhileOpenCursorMovesAreReportedOnlyNearThePanel) {
  open();
  struct Case {
    double x, y;
    bool reported;
  };
  const Case cases[] = {{620, 100, true},  {620.5, 100, false},
                        {-120, 580, true}, {-120.5, 0, false},
                        {0, -20, true},    {0, 580.5, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    pointerAt(c.x, c.y);
    auto moves = takeScripts("window.__onNativeCursorMove");
    EXPECT_EQ(moves.size(), c.reported ? 1u : 0u);
    if (c.reported && !moves.empty()) {
      EXPECT_EQ(moves[0], PageScripts::cursorMove(int(c.x), int(c.y)));
    }
    EXPECT_TRUE(collapsedReports().empty());
  }
  // A larger hit rect from the page takes effect at the next event.
  post({{"type", "hitRect"},
        {"isOpen", true},
        {"x", 0},
        {"y", 0},
        {"width", 500},
        {"height", 400}});
  pointerAt(20, 300);
  EXPECT_FALSE(panel().ignoresMouseEvents());
}

TEST_F(PointerTrackingTest, PressAndReleaseOutsideCollapses) {
  open();
  auto toggles = [&] {
    int n = 0;
    for (const auto &c : takeCommands())
      n += c == nlohmann::json{{"action", "toggleExpand"}};
    return n;
  };
  // Just below the hover region but inside the click region: not outside,
  // so its release collapses nothing.
  pointerAt(250, 64, PointerEvent::leftMouseDown);
  pointerAt(250, 64, PointerEvent::leftMouseUp);
  EXPECT_EQ(toggles(), 0);

  // A press outside is kept through a move of 4 points, and its release
  // collapses.
  pointerAt(250, 66, PointerEvent::leftMouseDown);
  pointerAt(254, 66, PointerEvent::leftMouseDragged);
  pointerAt(254, 66, PointerEvent::leftMouseUp);
  EXPECT_EQ(toggles(), 1) << "4 points is still a click";
  // The release ends the press: another release alone does nothing.
  pointerAt(254, 66, PointerEvent::leftMouseUp);
  EXPECT_EQ(toggles(), 0);

  pointerAt(250, 200, PointerEvent::leftMouseDown);
  pointerAt(254.1, 200, PointerEvent::leftMouseDragged);
  pointerAt(250, 200, PointerEvent::leftMouseUp);
  EXPECT_EQ(toggles(), 0) << "4.1 points is a drag";
}

TEST_F(PointerTrackingTest, RightClicksCollapseOnlyOutsideAndOutsideACall) {
  open();
  pointerAt(250, 20, PointerEvent::rightMouseDown);
  EXPECT_TRUE(takeCommands().empty()) << "inside the click region";
  post({{"type", "hitRect"}, {"isOpen", true}, {"callPhase", "live"}});
  pointerAt(250, 300, PointerEvent::rightMouseDown);
  EXPECT_TRUE(takeCommands().empty()) << "during a call";
  post({{"type", "hitRect"}, {"isOpen", true}, {"callPhase", "idle"}});
  pointerAt(250, 300, PointerEvent::rightMouseDown);
  auto commands = takeCommands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (nlohmann::json{{"action", "toggleExpand"}}));
  // A collapsed panel is never collapsed again.
  post({{"type", "hitRect"}});
  pointerAt(250, 300, PointerEvent::rightMouseDown);
  EXPECT_TRUE(takeCommands().empty());
}

TEST_F(PointerTrackingTest, TheForcedCursorLastsWhileThePointerStaysOver) {
  pointerAt(250, 20);
  post({{"type", "cursor"}, {"kind", "pointer"}});
  ASSERT_EQ(fake.mainQueue.timers.size(), 1u);
  auto timer = fake.mainQueue.timers[0];
  EXPECT_EQ(timer->interval, 1.0 / 60);
  EXPECT_EQ(timer->tolerance, 1.0 / 120) << "a tick may ride the pointer's";
  post({{"type", "cursor"}, {"kind", "text"}});
  EXPECT_EQ(fake.mainQueue.timers.size(), 1u) << "no second timer";
  EXPECT_EQ(fake.cursors.forced, platform::CursorKind::IBeam);
  fake.cursors.shown.clear();
  fake.clock.advance(0.05);
  EXPECT_EQ(fake.cursors.shown,
            std::vector<platform::CursorKind>(3, platform::CursorKind::IBeam));

  pointerAt(600, 300);
  EXPECT_FALSE(timer->isValid());
  EXPECT_FALSE(cursorTimerRuns());
  EXPECT_FALSE(fake.cursors.forced);
  EXPECT_EQ(fake.cursors.shown.back(), platform::CursorKind::Arrow);
  // The page's wish went with it: back over the pouch, no cursor is set.
  auto shown = fake.cursors.shown.size();
  pointerAt(250, 20);
  EXPECT_EQ(fake.cursors.shown.size(), shown);
  EXPECT_FALSE(fake.cursors.forced);

  post({{"type", "cursor"}, {"kind", "pointer"}});
  post({{"type", "cursor"}, {"kind", "other"}});
  EXPECT_FALSE(cursorTimerRuns());
  EXPECT_FALSE(fake.cursors.forced);
  EXPECT_EQ(fake.cursors.shown.back(), platform::CursorKind::Arrow);
}

TEST_F(PointerTrackingTest, ThePanelShowsTheClickRegionOfThePagesRectangle) {
  using platform::Rect;
  // The pouch until the page says otherwise...
  EXPECT_EQ(panel().visibleArea, (Rect{{134, -10}, {232, 76}}));
  // ...then whatever the page reports, open or collapsed.
  post({{"type", "hitRect"},
        {"x", 20},
        {"y", 0},
        {"width", 460},
        {"height", 470},
        {"isOpen", true}});
  EXPECT_EQ(panel().visibleArea, (Rect{{10, -10}, {480, 490}}));
  post({{"type", "hitRect"},
        {"x", 144},
        {"y", 0},
        {"width", 212},
        {"height", 106},
        {"isOpen", false}});
  EXPECT_EQ(panel().visibleArea, (Rect{{134, -10}, {232, 126}}));
}

// The platform may leave unread the moves the interest does not ask for: a
// move from far away to any point outside it must change nothing.
TEST_F(PointerTrackingTest, EveryMoveThatMattersIsOneTheInterestAsksFor) {
  auto moveChangesSomething = [&](double x, double y) {
    pointerAt(-290, 890);
    web().scripts.clear();
    bool ignored = panel().ignoresMouseEvents();
    pointerAt(x, y);
    return !web().scripts.empty() || panel().ignoresMouseEvents() != ignored;
  };
  auto sweep = [&](const char *state) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(fake.eventMonitors.interest);
    const auto interest = *fake.eventMonitors.interest;
    EXPECT_EQ(interest.within, (platform::Rect{{0, 0}, {1512, 982}}));
    platform::MotionInterestFilter filter;
    filter.set(interest);
    filter.wants({-1, -1}, false); // the pointer rests far away
    int changes = 0;
    for (double x = -300; x < 800; x += 5)
      for (double y = -100; y < 900; y += 5) {
        if (!moveChangesSomething(x, y))
          continue;
        ++changes;
        auto f = panel().currentFrame;
        platform::Point global{f.origin.x + x, f.origin.y + f.size.height - y};
        platform::MotionInterestFilter from = filter;
        EXPECT_TRUE(from.wants(global, false)) << x << ", " << y;
      }
    EXPECT_GT(changes, 0);
  };
  sweep("collapsed");
  post({{"type", "hitRect"},
        {"x", 0},
        {"y", 0},
        {"width", 500},
        {"height", 500},
        {"isOpen", false}});
  sweep("collapsed, the whole panel interactive");
  open();
  sweep("open");
}

TEST(MotionInterestFilterTest, NamedMovesDragsAndTheFirstMoveAfterLeaving) {
  platform::MotionInterestFilter filter;
  EXPECT_TRUE(filter.wants({5, 5}, false)); // no interest: every move
  filter.set(
      platform::MotionInterest{{{100, 100}, {50, 50}}, {{0, 0}, {1000, 1000}}});
  struct Case {
    platform::Point at;
    bool dragging;
    bool wanted;
  };
  const Case cases[] = {
      {{500, 500}, false, true},  // the first move after the interest came
      {{600, 500}, false, false}, // far, on the screen
      {{120, 149}, false, true},  // near
      {{150, 120}, false, true},  // just left: the leaving is heard of
      {{300, 300}, false, false}, //
      {{300, 310}, true, true},   // a drag
      {{300, 320}, false, true},  // the move after it
      {{300, 330}, false, false}, //
      {{1000, 330}, false, true}, // another screen
      {{-1, 330}, false, true},   //
  };
  for (const auto &c : cases)
    EXPECT_EQ(filter.wants(c.at, c.dragging), c.wanted)
        << c.at.x << ", " << c.at.y;
}
