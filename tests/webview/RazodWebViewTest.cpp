// The real WebKit view under an X server: the token script, script messages,
// navigation decisions and cursors as WebKit itself handles them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>

#include <set>

#include "LoopbackServer.h"
#include "MainLoop.h"
#include "bridge/PageScripts.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GtkPanelFactory.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/RazodWebView.h"

using namespace platform;
using namespace platform::linux_impl;

namespace {

// The sockets this process has open. WebKit's own shared memory comes and
// goes with its drawing, so other descriptors say nothing here.
std::multiset<std::string> openSockets() {
  // Counted as a multiset so duplicates keep their count; a later snapshot with no more entries
  // than an earlier one shows that no socket was left behind.
  std::multiset<std::string> open;
  // Each entry of /proc/self/fd is a link, and a socket's target begins with "socket:"; a
  // directory that cannot be opened yields an empty set.
  if (GDir *fds = g_dir_open("/proc/self/fd", 0, nullptr)) {
    while (const char *name = g_dir_read_name(fds)) {
      const std::string path = std::string("/proc/self/fd/") + name;
      char *target = g_file_read_link(path.c_str(), nullptr);
      if (target && g_str_has_prefix(target, "socket:"))
        open.insert(target);
      g_free(target);
    }
    g_dir_close(fds);
  }
  return open;
}

// Wraps `body` in a complete HTTP reply whose Content-Length is the body's byte count (a 3-byte
// body announces 3) and which closes the connection after it.
std::string page(const std::string &body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Each test gets its own fixture: a GTK runtime, the cursor service, and a panel factory that
// makes views through makeWebKitViews with the web process plug-ins, plus the two delegate records
// below.
struct RazodWebViewTest : ::testing::Test {
  GtkRuntime gtk;
  GdkCursors cursors;
  // The bundle's page script runner, as the application loads it.
  GtkPanelFactory factory{gtk, cursors, nullptr, [] {
                            return makeWebKitViews(ZARVO_WEB_PROCESS_PLUGINS);
                          }};
  // Every script message delivered by any view this fixture shows, in arrival order; tests clear
  // it before each round.
  std::vector<ScriptMessage> messages;
  // Each URL the delegate was asked about, whether allowed or not; an action with no URL is
  // recorded as an empty string.
  std::vector<std::string> navigations;

  // Failing here stops the test before any view is made, since every test needs a display.
  void SetUp() override { ASSERT_TRUE(gtk.ensure()) << "needs an X display"; }

  // A panel with a web view showing `url`, its user script set to `script`.
  std::pair<std::shared_ptr<Panel>, std::shared_ptr<WebView>>
  show(const std::string &url, std::optional<std::string> script) {
    // A 300 × 300 panel at the origin, large enough for the cursor test's pointer positions 100 to
    // 119 pixels inside it.
    auto panel = factory.makePanel({{0, 0}, {300, 300}});
    WebViewConfiguration configuration{"razodHost", script, false};
    WebViewDelegate delegate;
    // Both delegate callbacks capture the fixture, which outlives the views because tests hold
    // them in locals.
    delegate.didReceiveScriptMessage = [this](const ScriptMessage &m) {
      messages.push_back(m);
    };
    delegate.allowNavigation = [this](const NavigationAction &a) {
      navigations.push_back(a.url.value_or(""));
      // Refuses any action without a URL and any URL containing "/blocked", so "/" loads while
      // "/blocked-frame" is asked about and refused.
      return a.url && a.url->find("/blocked") == std::string::npos;
    };
    auto web = factory.makeWebView(*panel, configuration, delegate);
    panel->orderFrontRegardless();
    web->load(url, 60);
    // Callers keep the pair alive; dropping it would release the panel and view while the main
    // loop still spins for their messages.
    return {panel, web};
  }
};

} // namespace

TEST_F(RazodWebViewTest, TheTokenScriptSetsTheExactTokenBeforeThePageRuns) {
  LoopbackServer server([](const std::string &) {
    return page(
        "<script>window.webkit.messageHandlers.razodHost.postMessage("
        "{type: 'token', value: window.__ZARVO_RAZOD_AUTH_TOKEN})</script>");
  });
  // Each token needs escaping to survive as a JavaScript string: the first has quotes and
  // backslashes, the second has CR, LF and two multibyte sequences the token labels as separators.
  const std::string tokens[] = {
      "it's a \\ token \\' ''",
      "line\nbreak\r\nand \xE2\x80\xA8 sep \xE2\x80\xA9"};
  for (const auto &token : tokens) {
    messages.clear();
    // Each token gets a fresh panel; the previous round's `shown` is released when the loop body
    // ends.
    auto shown = show(server.url("/"), PageScripts::authTokenScript(token));
    ASSERT_TRUE(spinMainLoopUntil([&] { return !messages.empty(); }, 20));
    // The fallback makes a missing key fail as an unequal string instead of throwing.
    EXPECT_EQ(messages[0].body.value("value", std::string("(missing)")), token);
    // The message's frame is the page itself, so the token was read by the page's own script.
    EXPECT_EQ(messages[0].frameURL, server.url("/"));
  }
}

TEST_F(RazodWebViewTest, MessagesArriveAsJsonAndEveryFrameNavigationIsAsked) {
  LoopbackServer server([](const std::string &head) {
    // The blocked paths are served normally, so only the delegate's refusal keeps them from
    // loading.
    if (head.starts_with("GET /blocked"))
      return page("<p>should not load</p>");
    return page("<iframe src='/blocked-frame'></iframe><script>"
                "const post = (m) => "
                "window.webkit.messageHandlers.razodHost.postMessage(m);"
                "post('text'); post([1, 2]); post({type: 'x', n: 1.5, b: true, "
                "o: {k: null}});"
                "window.open('/popup');"
                "</script>");
  });
  auto shown = show(server.url("/"), std::nullopt);
  // The three posts run in order, so the first three messages are the string, the array and the
  // object.
  ASSERT_TRUE(spinMainLoopUntil([&] { return messages.size() >= 3; }, 20));
  EXPECT_EQ(messages[0].body, nlohmann::json("text"));
  EXPECT_EQ(messages[1].body, nlohmann::json::array({1, 2}));
  // Types survive the trip: 1.5 stays a double, true stays a boolean, and the nested null becomes
  // a JSON null.
  EXPECT_EQ(
      messages[2].body,
      (nlohmann::json{
          {"type", "x"}, {"n", 1.5}, {"b", true}, {"o", {{"k", nullptr}}}}));
  // The iframe's URL reaching the delegate shows that sub-frame loads are decided too, not only
  // the main frame's.
  ASSERT_TRUE(spinMainLoopUntil(
      [&] {
        return std::find(navigations.begin(), navigations.end(),
                         server.url("/blocked-frame")) != navigations.end();
      },
      10))
      << "sub-frame navigations are decided too";
  // A predicate that is never true just runs the loop for half a second, so a popup navigation, if
  // one were asked about, would be recorded before the count.
  spinMainLoopUntil([] { return false; }, 0.5);
  EXPECT_EQ(
      std::count(navigations.begin(), navigations.end(), server.url("/popup")),
      0)
      << "new windows are refused before any navigation";
}

// The handlers are the web process plug-in's: only the main frame has them,
// only the view's own name reaches it, and a value without a JSON form
// arrives as null.
TEST_F(RazodWebViewTest, OnlyTheMainFrameReachesTheViewsOwnHandler) {
  LoopbackServer server([](const std::string &head) {
    if (head.starts_with("GET /frame"))
      return page("<script>try { window.webkit.messageHandlers.razodHost"
                  ".postMessage('from the frame') } catch (e) {}</script>");
    return page("<iframe src='/frame' onload=\"window.webkit.messageHandlers"
                ".razodHost.postMessage('end')\"></iframe><script>"
                "const handlers = window.webkit.messageHandlers;"
                "handlers.elsewhere.postMessage('other');"
                "handlers.razodHost.postMessage(undefined);"
                "handlers.razodHost.postMessage(() => 1);"
                "</script>");
  });
  auto shown = show(server.url("/"), std::nullopt);
  // The two values without a JSON form give the first two messages, and the iframe's onload gives
  // the third.
  ASSERT_TRUE(spinMainLoopUntil([&] { return messages.size() >= 3; }, 20));
  // The extra time lets a late message, from the frame or the other handler, arrive and break the
  // exact count below.
  spinMainLoopUntil([] { return false; }, 0.3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].body, nlohmann::json());
  EXPECT_EQ(messages[1].body, nlohmann::json());
  EXPECT_EQ(messages[2].body, nlohmann::json("end"));
  // Even 'end', posted from the iframe's onload attribute, runs in the main page and so reports
  // the page's URL.
  for (const auto &message : messages) {
    EXPECT_TRUE(message.isMainFrame);
    EXPECT_EQ(message.frameURL, server.url("/"));
  }
}

TEST_F(RazodWebViewTest,
       ScriptsGoOneWayOnceTheRunnerIsInPlaceAndArriveInOrder) {
  LoopbackServer server([](const std::string &) {
    return page("<script>window.seen = [];"
                "window.note = (n) => { seen.push(n); if (n === 'end') "
                "window.webkit.messageHandlers.razodHost.postMessage(seen); };"
                "window.webkit.messageHandlers.razodHost.postMessage('up');"
                "</script>");
  });
  auto [panel, web] = show(server.url("/"), std::nullopt);
  // The cast relies on this factory making RazodWebView instances; sendsScriptsOneWay exists only
  // on that type.
  auto &view = static_cast<RazodWebView &>(*web);
  // A script far larger than the socket holds waits for room, in order.
  const std::string large(4 << 20, 'x');
  // Filled in round 1, after the first reload, and compared against in round 2.
  std::multiset<std::string> sockets;
  // Round 0 uses the first web process; rounds 1 and 2 follow the termination at the end of the
  // round before.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round == 0 ? "first web process"
                            : "after the web process died");
    // The page's 'up' message shows it has loaded and defined note().
    ASSERT_TRUE(spinMainLoopUntil([&] { return !messages.empty(); }, 20));
    ASSERT_TRUE(
        spinMainLoopUntil([&] { return view.sendsScriptsOneWay(); }, 10))
        << "the runner never took the socket";
    // Each page's socket is the view's alone: nothing of an earlier one
    // stays open here.
    if (round == 1)
      sockets = openSockets();
    // After one more reload the count may not exceed round 1's snapshot, so the socket of the page
    // torn down in between must have been closed.
    if (round == 2) {
      EXPECT_TRUE(spinMainLoopUntil(
          [&] { return openSockets().size() <= sockets.size(); }, 5))
          << "open now: " << testing::PrintToString(openSockets())
          << "\nafter the first reload: " << testing::PrintToString(sockets);
    }
    // Worked example: the array runs 0 to 150, then 4194304 (4 << 20), then 151 to 199 and "end",
    // 202 entries in all; the throw after 100 adds none.
    nlohmann::json expected = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
      view.evaluateJavaScript("note(" + std::to_string(i) + ")");
      expected.push_back(i);
      // A failing script fails alone.
      if (i == 100)
        view.evaluateJavaScript("throw new Error('ignored')");
      if (i == 150) {
        // The script text itself is over 4 MiB; the page notes only the literal's length.
        view.evaluateJavaScript("note('" + large + "'.length)");
        expected.push_back(large.size());
      }
    }
    view.evaluateJavaScript("note('end')");
    expected.push_back("end");
    // messages[0] is the page's 'up'; messages[1] is the seen array, posted when 'end' arrives.
    ASSERT_TRUE(spinMainLoopUntil([&] { return messages.size() >= 2; }, 20));
    EXPECT_EQ(messages[1].body, expected);

    // A new web process gets a new socket; until then scripts go to the
    // runner as messages.
    messages.clear();
    // The process is killed through WebKit itself; messages was cleared first, so the next round's
    // first wait sees only the reloaded page's 'up'.
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view.widget()));
    // The view must report the loss before the reload, so that the next round's wait sees the
    // one-way path come back for the new process.
    ASSERT_TRUE(
        spinMainLoopUntil([&] { return !view.sendsScriptsOneWay(); }, 10));
    web->load(server.url("/"), 60);
  }
}

// Updates of the form `window.f && window.f(...)` are called directly by the
// runner: they must do just what the script would.
TEST_F(RazodWebViewTest, CallsOfPageFunctionsDoWhatTheirScriptsWould) {
  LoopbackServer server([](const std::string &) {
    return page("<script>window.seen = [];"
                "window.note = function (...args) {"
                "  seen.push([this === window, ...args]); };"
                "window.strict = function () { 'use strict';"
                "  seen.push(this === window); };"
                "window.thrower = () => { throw new Error('ignored'); };"
                "window.notAFunction = 5;"
                "window.end = () => "
                "  window.webkit.messageHandlers.razodHost.postMessage(seen);"
                "window.webkit.messageHandlers.razodHost.postMessage('up');"
                "</script>");
  });
  auto [panel, web] = show(server.url("/"), std::nullopt);
  auto &view = static_cast<RazodWebView &>(*web);
  // The test waits for the page, then for the runner's socket, so that the calls below take the
  // one-way path.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages.empty(); }, 20));
  ASSERT_TRUE(spinMainLoopUntil([&] { return view.sendsScriptsOneWay(); }, 10));
  // The expected array has one entry per call that ran: five note calls, strict's true, and the
  // final note. The calls to missing, notAFunction and thrower add nothing.
  for (const char *script : {
           "window.note && window.note(250, -1, 0.5, 'QUJD+/==')",
           "window.note && window.note(7)",
           "window.note && window.note(3, -4.5)",
           "window.note && window.note(1, 2, 3)",
           "window.note && window.note()",
           "window.strict && window.strict()",
           "window.missing && window.missing(1)",
           "window.notAFunction && window.notAFunction(1)",
           "window.thrower && window.thrower(1)",
           "window.note && window.note(010, 'a\\'b')", // the page's own
           "window.end && window.end()",
       })
    view.evaluateJavaScript(script);
  ASSERT_TRUE(spinMainLoopUntil([&] { return messages.size() >= 2; }, 20));
  // Each note entry starts with true because the direct call keeps `this` as window. 010 arrives
  // as 8 and the escaped quote arrives unescaped, as a non-strict script reads them.
  EXPECT_EQ(messages[1].body,
            nlohmann::json::parse(R"([[true, 250, -1, 0.5, "QUJD+/=="],
                                      [true, 7], [true, 3, -4.5],
                                      [true, 1, 2, 3], [true], true,
                                      [true, 8, "a'b"]])"));
}

// The page's own cursor (an I-beam over a text area) shows when WebKit picks
// it, after the motion that made it; the next request for any cursor puts
// the forced one back.
TEST_F(RazodWebViewTest,
       AnyCursorRequestPutsTheForcedCursorBackOverThePagesOwn) {
  // The textarea fills the whole view, so any pointer position over it makes WebKit ask for an
  // I-beam.
  LoopbackServer server([](const std::string &) {
    return page("<body style='margin:0'><textarea style='position:fixed;"
                "inset:0;width:100%;height:100%'></textarea><script>"
                "window.webkit.messageHandlers.razodHost.postMessage('ready');"
                "</script></body>");
  });
  auto [panel, web] = show(server.url("/"), std::nullopt);
  // The 'ready' message means the page and its textarea have been parsed.
  ASSERT_TRUE(spinMainLoopUntil([&] { return !messages.empty(); }, 30));
  GdkWindow *window = gtk_widget_get_window(
      std::dynamic_pointer_cast<RazodWebView>(web)->widget());
  ASSERT_TRUE(window);
  // Cursors are compared by pointer identity with what the window holds, so the lookup must return
  // GDK's shared instance; it returns null when the theme lacks the name.
  auto named = [&](const char *name) {
    GdkCursor *cursor =
        gdk_cursor_new_from_name(gdk_window_get_display(window), name);
    if (cursor)
      g_object_unref(cursor); // GDK keeps its named cursors
    return cursor;
  };
  GdkCursor *text = named("text");
  GdkCursor *pointer = named("pointer");
  ASSERT_TRUE(text && pointer) << "needs a cursor theme";

  // Forcing the pointing hand and then requesting it sets the window's cursor to the theme's
  // pointer.
  cursors.install();
  cursors.setForced(CursorKind::PointingHand);
  cursors.set(CursorKind::PointingHand);
  EXPECT_EQ(gdk_window_get_cursor(window), pointer);

  // A separate Xlib connection drives XTest to move the real pointer, so WebKit sees ordinary
  // motion.
  Display *display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  // Starting 100 pixels in from the window origin, the pointer moves one pixel further right per
  // try, for up to 20 tries, each spinning up to a second for WebKit's cursor change.
  for (int dx = 0; gdk_window_get_cursor(window) != text && dx < 20; ++dx) {
    // Screen -1 means the pointer's current screen; the final 0 means no delay.
    XTestFakeMotionEvent(display, -1, x + 100 + dx, y + 100, 0);
    XSync(display, False);
    spinMainLoopUntil([&] { return gdk_window_get_cursor(window) == text; }, 1);
  }
  XCloseDisplay(display);
  ASSERT_EQ(gdk_window_get_cursor(window), text);

  // Asking for the arrow while a cursor is forced puts the pointing hand back over the page's
  // I-beam.
  cursors.set(CursorKind::Arrow);
  EXPECT_EQ(gdk_window_get_cursor(window), pointer);

  // With the force cleared, the arrow maps to the theme's default cursor.
  cursors.setForced(std::nullopt);
  cursors.set(CursorKind::Arrow);
  EXPECT_EQ(gdk_window_get_cursor(window), named("default"));
}
