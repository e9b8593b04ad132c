// The panel's editing keys typed on a real keyboard (XTest) into a field of
// the real web view: Control with C, X, V, A and Z, Control+Shift+Z, and the
// paste key offering the clipboard as attachments first.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include "LoopbackServer.h"
#include "MainLoop.h"
#include "platform/linux/GdkCursors.h"
#include "platform/linux/GtkPanelFactory.h"
#include "platform/linux/GtkRuntime.h"

using namespace platform;
using namespace platform::linux_impl;

namespace {

const char *kPage = R"(<input id="f" autofocus><script>
const post = (m) => window.webkit.messageHandlers.razodHost.postMessage(m);
const f = document.getElementById('f');
// F12 marks the end of what the test typed: everything before it has been
// handled when the page reports the field.
f.addEventListener('keydown', (e) => {
  if (e.key !== 'F12') return;
  e.preventDefault();
  post({type: 'field', value: f.value, start: f.selectionStart,
        end: f.selectionEnd});
});
f.addEventListener('focus', () => post({type: 'focused'}));
f.focus();
</script>)";

std::string page(const std::string &body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

struct Field {
  std::string value;
  int start = 0, end = 0;
};

class EditingKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(gtk.ensure()) << "needs an X display";
    display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    panel = factory.makePanel({{0, 0}, {300, 300}});
    panel->pasteAttachments = [this] {
      ++pasteOffers;
      return takeAttachments;
    };
    WebViewDelegate delegate;
    delegate.didReceiveScriptMessage = [this](const ScriptMessage &m) {
      messages.push_back(m.body);
    };
    delegate.allowNavigation = [](const NavigationAction &) { return true; };
    web = factory.makeWebView(*panel, {"razodHost", std::nullopt, false},
                              delegate);
    panel->orderFrontRegardless();
    web->load(server.url("/"), 60);
    ASSERT_TRUE(spinMainLoopUntil([&] { return received("focused"); }, 30));
    // The panel takes the keyboard the way the focusing steps do.
    panel->makeKeyAndOrderFront();
    panel->focusWebView();
    // The focus request reaches the server before anything is typed.
    gdk_display_sync(gdk_display_get_default());
  }

  void TearDown() override {
    if (display)
      XCloseDisplay(display);
  }

  bool received(const std::string &type) {
    for (const auto &m : messages)
      if (m.is_object() && m.value("type", "") == type)
        return true;
    return false;
  }

  // Presses the keys in order and releases them in reverse.
  void type(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys)
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
    XSync(display, False);
  }

  // The field as the page sees it once everything typed so far has been
  // handled.
  Field field() {
    messages.clear();
    type({XK_F12});
    EXPECT_TRUE(spinMainLoopUntil([&] { return received("field"); }, 10));
    for (const auto &m : messages)
      if (m.value("type", "") == "field")
        return {m.value("value", ""), m.value("start", -1), m.value("end", -1)};
    return {};
  }

  std::string clipboard() {
    gchar *text =
        gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }

  LoopbackServer server{[](const std::string &) { return page(kPage); }};
  GtkRuntime gtk;
  GdkCursors cursors;
  GtkPanelFactory factory{gtk, cursors, nullptr,
                          [] { return makeWebKitViews({}); }};
  Display *display = nullptr;
  std::shared_ptr<Panel> panel;
  std::shared_ptr<WebView> web;
  std::vector<nlohmann::json> messages;
  int pasteOffers = 0;
  bool takeAttachments = false;
};

TEST_F(EditingKeysTest, ControlKeysEditTheField) {
  type({XK_h});
  type({XK_i});
  ASSERT_EQ(field().value, "hi");

  type({XK_Control_L, XK_a});
  Field selected = field();
  EXPECT_EQ(selected.start, 0);
  EXPECT_EQ(selected.end, 2);
  type({XK_Control_L, XK_c});
  field();
  EXPECT_EQ(clipboard(), "hi");

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "x", -1);
  type({XK_Control_L, XK_x});
  EXPECT_EQ(field().value, "");
  EXPECT_EQ(clipboard(), "hi");

  type({XK_Control_L, XK_z});
  EXPECT_EQ(field().value, "hi");
  type({XK_Control_L, XK_Shift_L, XK_z});
  EXPECT_EQ(field().value, "");
}

TEST_F(EditingKeysTest, ThePasteKeyOffersTheClipboardAsAttachmentsFirst) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "text",
                         -1);
  takeAttachments = true;
  type({XK_Control_L, XK_v});
  EXPECT_EQ(field().value, "");
  EXPECT_EQ(pasteOffers, 1);

  takeAttachments = false;
  type({XK_Control_L, XK_v});
  EXPECT_EQ(field().value, "text");
  EXPECT_EQ(pasteOffers, 2);

  // Another combination is not the panel's paste key.
  type({XK_Control_L, XK_Alt_L, XK_v});
  field();
  EXPECT_EQ(pasteOffers, 2);
}

TEST_F(EditingKeysTest, ThePasteKeyKeepsItsKeyInAnotherLayout) {
  // A second group with Cyrillic letters, as in a "us,ru" layout; the key
  // that has "v" in the first group has "м" in the second.
  KeyCode v = XKeysymToKeycode(display, XK_v);
  KeySym both[] = {XK_v, XK_V, XK_Cyrillic_em, XK_Cyrillic_EM};
  XChangeKeyboardMapping(display, v, 4, both, 1);
  XkbLockGroup(display, XkbUseCoreKbd, 1);
  XSync(display, False);

  takeAttachments = true;
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), True, 0);
  XTestFakeKeyEvent(display, v, True, 0);
  XTestFakeKeyEvent(display, v, False, 0);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), False, 0);
  XSync(display, False);
  field();
  EXPECT_EQ(pasteOffers, 1);

  XkbLockGroup(display, XkbUseCoreKbd, 0);
  KeySym latin[] = {XK_v, XK_V};
  XChangeKeyboardMapping(display, v, 2, latin, 1);
  XSync(display, False);
}

} // namespace
