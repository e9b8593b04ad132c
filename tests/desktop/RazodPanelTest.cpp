// The panel window and the pointer monitors against a real X server, seen
// from another client: where the server has the window, what of it is
// shown without and with a compositing manager, and which button a click is
// under a left-handed button map.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "MainLoop.h"
#include "platform/linux/DesktopNotices.h"
#include "platform/linux/RazodPanel.h"
#include "platform/linux/XInputMonitors.h"
#include "support/FakePlatform.h"

extern char **environ;

using namespace platform;
using platform::linux_impl::DesktopNotices;
using platform::linux_impl::GtkRuntime;
using platform::linux_impl::PointerLocator;
using platform::linux_impl::RazodPanel;
using platform::linux_impl::XInputMonitors;

namespace {

constexpr int kScreenHeight = 800;

// Another client on the test display.
struct Observer {
  Observer() : display(XOpenDisplay(nullptr)) {}
  ~Observer() {
    if (display)
      XCloseDisplay(display);
  }
  // The window's top-left corner on the root window.
  std::pair<int, int> origin(Window window) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x,
                          &y, &child);
    return {x, y};
  }
  bool viewable(Window window) {
    XWindowAttributes a;
    return XGetWindowAttributes(display, window, &a) &&
           a.map_state == IsViewable;
  }
  // The window's bounding region, cut to the window; empty when unshaped.
  std::vector<XRectangle> boundingShape(Window window) {
    int count = 0, ordering = 0;
    XRectangle *rects =
        XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    std::vector<XRectangle> shape(rects, rects + count);
    XFree(rects);
    return shape;
  }
  // Moves the pointer as a mouse would, the server having handled it.
  void movePointer(int rootX, int rootY) {
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
  }
  bool shaped(Window window) {
    Bool bounding = False, clip = False;
    int x, y, cx, cy;
    unsigned w, h, cw, ch;
    XShapeQueryExtents(display, window, &bounding, &x, &y, &w, &h, &clip, &cx,
                       &cy, &cw, &ch);
    return bounding;
  }
  Display *display;
};

class RazodPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk.ensure()) << "needs an X display";
    ASSERT_TRUE(observer.display);
  }
  Window show(RazodPanel &panel) {
    panel.orderFrontRegardless();
    GdkWindow *window = gtk_widget_get_window(panel.window());
    Window xid = GDK_WINDOW_XID(window);
    EXPECT_TRUE(spinMainLoopUntil([&] { return observer.viewable(xid); }));
    return xid;
  }

  GtkRuntime gtk;
  Observer observer;
};

// The pointer monitors on the test display, as the application makes them.
class PointerMonitorsTest : public RazodPanelTest {
protected:
  FakeLog log;
  DesktopNotices notices{log};
  PointerLocator pointer{gtk};
  XInputMonitors monitors{gtk, pointer, notices};
};

Rect globalFrame(int rootX, int rootY) {
  return {{double(rootX), double(kScreenHeight - rootY - 500)}, {500, 500}};
}

} // namespace

TEST_F(RazodPanelTest, NoWindowManagerSeesThePanelAndItsFrameIsTheServers) {
  RazodPanel panel(globalFrame(390, 0));
  Window xid = show(panel);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer.display, xid, &attributes));
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_EQ(observer.origin(xid), std::make_pair(390, 0));
  EXPECT_EQ(panel.frame(), globalFrame(390, 0));

  // A move is read back from the server: here someone else moves the
  // window before the panel is asked where it is.
  panel.setFrame(globalFrame(100, 40));
  gdk_display_flush(gdk_display_get_default());
  XMoveWindow(observer.display, xid, 120, 60);
  XSync(observer.display, False);
  EXPECT_EQ(panel.frame(), globalFrame(120, 60));
  // Its own moves land where asked, at once.
  panel.setFrame(globalFrame(200, -40));
  EXPECT_EQ(panel.frame(), globalFrame(200, -40));
  EXPECT_EQ(observer.origin(xid), std::make_pair(200, -40));
}

TEST_F(RazodPanelTest, WithoutACompositorOnlyThePagesAreaIsShown) {
  RazodPanel panel(globalFrame(390, 0));
  panel.setVisibleArea({{134, -10}, {232, 76}});
  Window xid = show(panel);
  spinMainLoopUntil([&] { return observer.shaped(xid); }, 2);
  ASSERT_TRUE(observer.shaped(xid));
  auto shape = observer.boundingShape(xid);
  ASSERT_EQ(shape.size(), 1u);
  EXPECT_EQ(shape[0].x, 134);
  EXPECT_EQ(shape[0].width, 232);
  EXPECT_EQ(shape[0].y + shape[0].height, 66);

  panel.setVisibleArea({{10, -10}, {480, 490}});
  spinMainLoopUntil([&] {
    auto s = observer.boundingShape(xid);
    return s.size() == 1 && s[0].width == 480;
  });
  shape = observer.boundingShape(xid);
  ASSERT_EQ(shape.size(), 1u);
  EXPECT_EQ(shape[0].x, 10);
  EXPECT_EQ(shape[0].y + shape[0].height, 480);

  // A compositing manager starts: the whole window shows, transparent where
  // the page draws nothing; it stops: the cut comes back.
  char program[] = "xcompmgr";
  char *argv[] = {program, nullptr};
  pid_t compositor = -1;
  ASSERT_EQ(
      posix_spawnp(&compositor, "xcompmgr", nullptr, nullptr, argv, environ),
      0);
  EXPECT_TRUE(spinMainLoopUntil([&] { return !observer.shaped(xid); }, 10));
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
  EXPECT_TRUE(spinMainLoopUntil([&] { return observer.shaped(xid); }, 10));
}

TEST_F(PointerMonitorsTest, ClicksAreTheButtonsOfTheServersButtonMap) {
  std::vector<PointerEvent> seen;
  auto monitor = monitors.addGlobalMonitor(
      PointerEvent::leftMouseDown | PointerEvent::leftMouseUp |
          PointerEvent::rightMouseDown,
      [&](PointerEvent event) { seen.push_back(event); });
  EXPECT_TRUE(log.lines.empty()) << "XInput 2 is there";

  auto clickAndSee = [&](unsigned physical, std::size_t events) {
    seen.clear();
    XTestFakeButtonEvent(observer.display, physical, True, CurrentTime);
    XTestFakeButtonEvent(observer.display, physical, False, CurrentTime);
    XSync(observer.display, False);
    spinMainLoopUntil([&] { return seen.size() >= events; }, 3);
    return seen;
  };
  auto setMap = [&](std::vector<unsigned char> map) {
    unsigned char current[32];
    int count = XGetPointerMapping(observer.display, current, sizeof current);
    for (int i = 3; i < count; ++i)
      map.push_back(static_cast<unsigned char>(i + 1));
    ASSERT_EQ(XSetPointerMapping(observer.display, map.data(),
                                 static_cast<int>(map.size())),
              MappingSuccess);
    XSync(observer.display, False);
    // Every client hears of the new map; let this one read it.
    spinMainLoopUntil([] { return false; }, 0.2);
  };

  using Events = std::vector<PointerEvent>;
  EXPECT_EQ(clickAndSee(1, 2),
            (Events{PointerEvent::leftMouseDown, PointerEvent::leftMouseUp}));
  EXPECT_EQ(clickAndSee(3, 1), Events{PointerEvent::rightMouseDown});

  setMap({3, 2, 1}); // left-handed
  EXPECT_EQ(clickAndSee(3, 2),
            (Events{PointerEvent::leftMouseDown, PointerEvent::leftMouseUp}));
  EXPECT_EQ(clickAndSee(1, 1), Events{PointerEvent::rightMouseDown});

  setMap({1, 2, 3});
  EXPECT_EQ(clickAndSee(1, 2),
            (Events{PointerEvent::leftMouseDown, PointerEvent::leftMouseUp}));
}

TEST_F(PointerMonitorsTest, MotionAnywhereReachesGlobalMonitorsWithItsPlace) {
  std::vector<std::pair<PointerEvent, Point>> seen;
  auto monitor = monitors.addGlobalMonitor(
      PointerEvent::mouseMoved | PointerEvent::leftMouseDragged,
      [&](PointerEvent event) {
        seen.push_back({event, pointer.location()});
      });

  // Motions that arrive together may be handed on as one: what counts is
  // that the last one seen is where the pointer went, of the right kind.
  auto moveAndSee = [&](int rootX, int rootY) {
    seen.clear();
    observer.movePointer(rootX, rootY);
    Point expected{double(rootX), double(kScreenHeight - rootY)};
    spinMainLoopUntil(
        [&] { return !seen.empty() && seen.back().second == expected; }, 3);
    return seen.empty() ? std::pair<PointerEvent, Point>{} : seen.back();
  };
  using Seen = std::pair<PointerEvent, Point>;
  EXPECT_EQ(moveAndSee(10, 20), (Seen{PointerEvent::mouseMoved, {10, 780}}));
  EXPECT_EQ(moveAndSee(600, 700), (Seen{PointerEvent::mouseMoved, {600, 100}}));
  XTestFakeButtonEvent(observer.display, 1, True, CurrentTime);
  EXPECT_EQ(moveAndSee(300, 300),
            (Seen{PointerEvent::leftMouseDragged, {300, 500}}));
  XTestFakeButtonEvent(observer.display, 1, False, CurrentTime);
  EXPECT_EQ(moveAndSee(301, 300), (Seen{PointerEvent::mouseMoved, {301, 500}}));

  // Left-handed: the right-hand button drags.
  unsigned char map[32];
  int count = XGetPointerMapping(observer.display, map, sizeof map);
  std::swap(map[0], map[2]);
  ASSERT_EQ(XSetPointerMapping(observer.display, map, count), MappingSuccess);
  XSync(observer.display, False);
  spinMainLoopUntil([] { return false; }, 0.2);
  XTestFakeButtonEvent(observer.display, 3, True, CurrentTime);
  EXPECT_EQ(moveAndSee(310, 300),
            (Seen{PointerEvent::leftMouseDragged, {310, 500}}));
  XTestFakeButtonEvent(observer.display, 3, False, CurrentTime);
  EXPECT_EQ(moveAndSee(320, 300), (Seen{PointerEvent::mouseMoved, {320, 500}}));
  std::swap(map[0], map[2]);
  XSetPointerMapping(observer.display, map, count);
  XSync(observer.display, False);

  // Over a window of ours that takes input the motion is the local
  // monitors'; out of it, the global ones see every motion again at once.
  RazodPanel panel(globalFrame(390, 0));
  panel.setIgnoresMouseEvents(false);
  show(panel);
  // The motion that enters may reach them before the window hears of it.
  observer.movePointer(500, 100);
  spinMainLoopUntil([] { return false; }, 0.2);
  seen.clear();
  for (int x : {520, 540, 560}) {
    observer.movePointer(x, 100);
    spinMainLoopUntil([] { return false; }, 0.1);
  }
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(moveAndSee(100, 700), (Seen{PointerEvent::mouseMoved, {100, 100}}));
  EXPECT_EQ(moveAndSee(120, 700), (Seen{PointerEvent::mouseMoved, {120, 100}}));
}

// With an interest, moves far from it on the same screen reach nobody; the
// first move out of the near region and every move back into it do.
TEST_F(PointerMonitorsTest, MotionFarFromTheInterestIsNotHandedOn) {
  std::vector<Point> seen;
  auto monitor = monitors.addGlobalMonitor(
      PointerEventMask(PointerEvent::mouseMoved),
      [&](PointerEvent) { seen.push_back(pointer.location()); });
  // Near: the top 200 rows of the middle of the screen (global y is up).
  monitors.setMotionInterest(
      MotionInterest{{{400, kScreenHeight - 200}, {400, 200}},
                     {{0, 0}, {1280, kScreenHeight}}});
  auto settle = [] { spinMainLoopUntil([] { return false; }, 0.15); };

  observer.movePointer(500, 100);
  settle();
  observer.movePointer(500, 600); // leaves the near region
  settle();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (Point{500, double(kScreenHeight - 600)}));
  seen.clear();
  for (int x = 20; x <= 300; x += 20) { // far, moving for a while
    observer.movePointer(x, 600);
    spinMainLoopUntil([] { return false; }, 0.01);
  }
  settle();
  EXPECT_TRUE(seen.empty());
  observer.movePointer(450, 150); // back near
  EXPECT_TRUE(spinMainLoopUntil(
      [&] {
        return !seen.empty() &&
               seen.back() == Point{450, double(kScreenHeight - 150)};
      },
      3));
}

TEST_F(PointerMonitorsTest, AHandlerMayRemoveItsMonitorAndAddAnother) {
  int first = 0, second = 0, other = 0;
  std::shared_ptr<platform::EventMonitor> replaced, replacement;
  replaced = monitors.addGlobalMonitor(
      PointerEvent::mouseMoved | PointerEvent::leftMouseDragged,
      [&](PointerEvent) {
        ++first;
        replaced.reset();
        replacement = monitors.addGlobalMonitor(
            PointerEvent::mouseMoved | PointerEvent::leftMouseDragged,
            [&](PointerEvent) { ++second; });
      });
  // Installed after the one that goes: still called for the same event.
  auto next = monitors.addGlobalMonitor(PointerEvent::mouseMoved |
                                            PointerEvent::leftMouseDragged,
                                        [&](PointerEvent) { ++other; });
  observer.movePointer(10, 20);
  ASSERT_TRUE(spinMainLoopUntil([&] { return first == 1; }, 3));
  EXPECT_EQ(other, first);
  EXPECT_EQ(second, 0) << "a monitor added by a handler hears the next event";
  observer.movePointer(30, 40);
  ASSERT_TRUE(spinMainLoopUntil([&] { return second >= 1; }, 3));
  EXPECT_EQ(first, 1);
}
