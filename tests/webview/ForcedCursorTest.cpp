// A forced cursor on the real web view: the page's own cursor (an I-beam
// over a text area) shows when WebKit picks it, and the next request for any
// cursor puts the forced one back.
#include <gtest/gtest.h>

#include <cstring>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>

#include "LoopbackServer.h"
#include "MainLoop.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GtkPanelFactory.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/RazodWebView.h"

using namespace platform;
using namespace platform::linux_impl;

namespace {

const char *kPage =
    "<body style='margin:0'><textarea style='position:fixed;inset:0;"
    "width:100%;height:100%'></textarea><script>"
    "window.webkit.messageHandlers.razodHost.postMessage('ready');"
    "</script></body>";

class ForcedCursorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk.ensure()) << "needs an X display";
    display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    panel = factory.makePanel({{0, 0}, {300, 300}});
    WebViewDelegate delegate;
    delegate.didReceiveScriptMessage = [this](const ScriptMessage &) {
      ready = true;
    };
    delegate.allowNavigation = [](const NavigationAction &) { return true; };
    web = factory.makeWebView(*panel, {"razodHost", std::nullopt, false},
                              delegate);
    panel->orderFrontRegardless();
    web->load(server.url("/"), 60);
    ASSERT_TRUE(spinMainLoopUntil([&] { return ready; }, 30));
    window = gtk_widget_get_window(
        std::dynamic_pointer_cast<RazodWebView>(web)->widget());
    ASSERT_TRUE(window);
  }

  void TearDown() override {
    if (display)
      XCloseDisplay(display);
  }

  GdkCursor *named(const char *name) {
    GdkCursor *cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(window), name);
    if (cursor)
      g_object_unref(cursor); // GDK keeps its named cursors
    return cursor;
  }

  void movePointerOverTheView(int dx) {
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    XTestFakeMotionEvent(display, -1, x + 100 + dx, y + 100, 0);
    XSync(display, False);
  }

  LoopbackServer server{[](const std::string &) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(std::strlen(kPage)) +
           "\r\nConnection: close\r\n\r\n" + kPage;
  }};
  GtkRuntime gtk;
  GdkCursors cursors;
  GtkPanelFactory factory{gtk, cursors};
  Display *display = nullptr;
  std::shared_ptr<Panel> panel;
  std::shared_ptr<WebView> web;
  GdkWindow *window = nullptr;
  bool ready = false;
};

TEST_F(ForcedCursorTest, AnyRequestPutsTheForcedCursorBackOverThePagesOwn) {
  GdkCursor *text = named("text");
  GdkCursor *pointer = named("pointer");
  ASSERT_TRUE(text && pointer) << "needs a cursor theme";

  cursors.install();
  cursors.setForced(CursorKind::PointingHand);
  cursors.set(CursorKind::PointingHand);
  EXPECT_EQ(gdk_window_get_cursor(window), pointer);

  // WebKit answers the motion with the text area's I-beam, after the motion
  // itself has been handled.
  for (int dx = 0; gdk_window_get_cursor(window) != text && dx < 20; ++dx) {
    movePointerOverTheView(dx);
    spinMainLoopUntil([&] { return gdk_window_get_cursor(window) == text; }, 1);
  }
  ASSERT_EQ(gdk_window_get_cursor(window), text);

  cursors.set(CursorKind::Arrow);
  EXPECT_EQ(gdk_window_get_cursor(window), pointer);

  cursors.setForced(std::nullopt);
  cursors.set(CursorKind::Arrow);
  EXPECT_EQ(gdk_window_get_cursor(window), named("default"));
}

} // namespace
