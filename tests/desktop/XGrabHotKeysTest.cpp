// Key grabs on a real X server: what another application sees while a key
// is registered and after, the lock keys, keys held by another client, key
// repeat and a change of keyboard layout.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <memory>
#include <utility>

#include "MainLoop.h"
#include "platform/linux/XGrabHotKeys.h"
#include "support/FakePlatform.h"

using namespace platform;
using platform::linux_impl::XGrabHotKeys;

namespace {

const HotKey kAltSpace{"space", HotKeyModifier::option};
const HotKey kControlShiftG{"g",
                            HotKeyModifier::command | HotKeyModifier::shift};
const HotKey kControlK{"k", HotKeyModifier::command};
const HotKey kLeft{"Left"};
const HotKey kEscape{"Escape"};

// A connection to the test display. A loaded server may turn connections
// away while its backlog is full; they are tried again.
Display *openDisplay() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (Display *display = XOpenDisplay(nullptr))
      return display;
    g_usleep(10000);
  }
  return nullptr;
}

// Another application on the same display: it types with XTest and has a
// focused window of its own that records the key presses reaching it.
class OtherClient {
public:
  OtherClient() : display_(openDisplay()) {
    if (!display_)
      return;
    Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  ~OtherClient() {
    if (!display_)
      return;
    releaseLocks();
    XCloseDisplay(display_);
  }

  Display *display() const { return display_; }

  // Presses the keys in order, then releases them in reverse.
  void type(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys)
      fake(key, true);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
      fake(*key, false);
    XSync(display_, False);
  }
  void fake(KeySym key, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), press, 0);
  }
  void toggleLock(KeySym lock) {
    type({lock});
    locks_.push_back(lock);
  }
  void releaseLocks() {
    for (KeySym lock : locks_)
      type({lock});
    locks_.clear();
  }

  // The key symbols of the presses its window has received so far, not
  // counting modifier keys.
  std::vector<KeySym> received() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      KeySym key = XLookupKeysym(&event.xkey, 0);
      if (event.type == KeyPress && !IsModifierKey(key))
        received_.push_back(key);
    }
    return received_;
  }

private:
  Display *display_;
  Window window_;
  std::vector<KeySym> received_;
  std::vector<KeySym> locks_;
};

class XGrabHotKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(other.display()) << "cannot reach the test display";
    hotKeys.setHandler([this](std::uint32_t id) { pressed.push_back(id); });
    marker = hotKeys.registerHotKey(kControlShiftG, kMarker);
    ASSERT_TRUE(marker);
  }

  // What reached the handler since the last call. The server delivers in
  // order, so once a press of the marker key typed now has arrived, every
  // key typed before it has been handled.
  std::vector<std::uint32_t> settle() {
    other.type({XK_Control_L, XK_Shift_L, XK_g});
    EXPECT_TRUE(spinMainLoopUntil(
        [&] { return std::ranges::find(pressed, kMarker) != pressed.end(); }));
    std::erase(pressed, kMarker);
    return std::exchange(pressed, {});
  }

  static constexpr std::uint32_t kMarker = 99;
  FakeLog log;
  XGrabHotKeys hotKeys{log};
  OtherClient other;
  std::shared_ptr<HotKeyRegistration> marker;
  std::vector<std::uint32_t> pressed;
};

TEST_F(XGrabHotKeysTest, ARegisteredKeyReachesOnlyTheHandler) {
  auto toggle = hotKeys.registerHotKey(kAltSpace, 1);
  auto jump = hotKeys.registerHotKey(kControlK, 7);
  ASSERT_TRUE(toggle && jump);

  other.type({XK_Alt_L, XK_space});
  other.type({XK_Control_L, XK_k});
  EXPECT_EQ(settle(), (std::vector<std::uint32_t>{1, 7}));
  EXPECT_TRUE(other.received().empty());

  // Without the modifiers the keys are the other application's.
  other.type({XK_space});
  other.type({XK_k});
  EXPECT_TRUE(settle().empty());
  auto received = other.received();
  EXPECT_NE(std::ranges::find(received, XK_space), received.end());
  EXPECT_NE(std::ranges::find(received, XK_k), received.end());
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(XGrabHotKeysTest, KeysChosenByNameAreFoundInTheLayout) {
  auto superAlt = hotKeys.registerHotKey(
      {"space", HotKeyModifier::super | HotKeyModifier::option}, 1);
  auto f9 = hotKeys.registerHotKey({"F9", 0}, 2);
  auto pageUp = hotKeys.registerHotKey({"Page_Up", HotKeyModifier::command}, 3);
  ASSERT_TRUE(superAlt && f9 && pageUp);
  other.type({XK_Super_L, XK_Alt_L, XK_space});
  other.type({XK_F9});
  other.type({XK_Control_L, XK_Page_Up});
  // Alt+Space alone is not Super+Alt+Space.
  other.type({XK_Alt_L, XK_space});
  EXPECT_EQ(settle(), (std::vector<std::uint32_t>{1, 2, 3}));
  auto received = other.received();
  EXPECT_NE(std::ranges::find(received, XK_space), received.end());

  // A name no key of the layout carries is refused and said so.
  EXPECT_FALSE(hotKeys.registerHotKey({"NoSuchKey", 0}, 4));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("NoSuchKey"), std::string::npos);
}

TEST_F(XGrabHotKeysTest, AnUnregisteredKeyGoesBackToTheFocusedApplication) {
  auto left = hotKeys.registerHotKey(kLeft, 3);
  ASSERT_TRUE(left);
  other.type({XK_Left});
  EXPECT_EQ(settle(), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(other.received().empty());

  hotKeys.unregisterHotKey(*left);
  other.type({XK_Left});
  EXPECT_TRUE(settle().empty());
  EXPECT_EQ(other.received(), std::vector<KeySym>{XK_Left});

  // Letting go of a registration gives its key back too.
  auto escape = hotKeys.registerHotKey(kEscape, 5);
  escape.reset();
  other.type({XK_Escape});
  EXPECT_TRUE(settle().empty());
  EXPECT_EQ(other.received().back(), XK_Escape);
}

// Registrations share the connection's one watch, which ends with the hot
// keys: a watch left behind would call into the ended object.
TEST_F(XGrabHotKeysTest, NoWatchOutlivesTheHotKeys) {
  auto own = std::make_unique<XGrabHotKeys>(log);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(own->registerHotKey(kEscape, 5));
  auto left = own->registerHotKey(kLeft, 3);
  ASSERT_TRUE(left);
  void *address = own.get();
  ASSERT_TRUE(g_main_context_find_source_by_user_data(nullptr, address));
  own.reset();
  EXPECT_EQ(g_main_context_find_source_by_user_data(nullptr, address), nullptr);
}

TEST_F(XGrabHotKeysTest, LockKeysDoNotStopAKey) {
  auto toggle = hotKeys.registerHotKey(kAltSpace, 1);
  ASSERT_TRUE(toggle);
  other.toggleLock(XK_Num_Lock);
  other.type({XK_Alt_L, XK_space});
  other.toggleLock(XK_Caps_Lock);
  other.type({XK_Alt_L, XK_space});
  other.releaseLocks();
  other.type({XK_Alt_L, XK_space});
  EXPECT_EQ(settle(), (std::vector<std::uint32_t>{1, 1, 1}));
}

TEST_F(XGrabHotKeysTest, HoldingAKeyDownIsOnePress) {
  auto escape = hotKeys.registerHotKey(kEscape, 5);
  ASSERT_TRUE(escape);
  Display *x = other.display();
  unsigned delay = 0, interval = 0;
  XkbGetAutoRepeatRate(x, XkbUseCoreKbd, &delay, &interval);
  XkbSetAutoRepeatRate(x, XkbUseCoreKbd, 20, 10);
  // The server repeats the held key for a while: press after press, with
  // no release in between.
  other.fake(XK_Escape, true);
  XSync(x, False);
  gint64 until = g_get_monotonic_time() + 300 * G_TIME_SPAN_MILLISECOND;
  spinMainLoopUntil([&] { return g_get_monotonic_time() >= until; });
  other.fake(XK_Escape, false);
  other.type({XK_Escape});
  XkbSetAutoRepeatRate(x, XkbUseCoreKbd, delay, interval);
  EXPECT_EQ(settle(), (std::vector<std::uint32_t>{5, 5}));
}

TEST_F(XGrabHotKeysTest, AKeyAnotherClientHoldsIsRefusedWithOneLogLine) {
  Display *x = other.display();
  XGrabKey(x, XKeysymToKeycode(x, XK_k), ControlMask, DefaultRootWindow(x),
           False, GrabModeAsync, GrabModeAsync);
  XSync(x, False);

  EXPECT_FALSE(hotKeys.registerHotKey(kControlK, 7));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "[ZarvoRazod] hot key Ctrl+K is held by another application");

  // The connection goes on working for every other key.
  auto escape = hotKeys.registerHotKey(kEscape, 5);
  ASSERT_TRUE(escape);
  other.type({XK_Escape});
  other.type({XK_Control_L, XK_k});
  EXPECT_EQ(settle(), std::vector<std::uint32_t>{5});
  XUngrabKey(x, XKeysymToKeycode(x, XK_k), ControlMask, DefaultRootWindow(x));
  XSync(x, False);
}

TEST_F(XGrabHotKeysTest, KeysFollowTheKeyboardLayout) {
  auto jump = hotKeys.registerHotKey(kControlK, 7);
  ASSERT_TRUE(jump);
  Display *x = other.display();
  // Put "k" on a key code that had no symbol, and take it off its old one.
  int first = 0, last = 0;
  XDisplayKeycodes(x, &first, &last);
  KeyCode oldCode = XKeysymToKeycode(x, XK_k);
  KeyCode newCode = 0;
  for (int code = last; code >= first && !newCode; --code)
    if (XkbKeycodeToKeysym(x, static_cast<KeyCode>(code), 0, 0) == NoSymbol)
      newCode = static_cast<KeyCode>(code);
  ASSERT_NE(newCode, 0);
  KeySym k[] = {XK_k, XK_K};
  KeySym none[] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(x, newCode, 2, k, 1);
  XChangeKeyboardMapping(x, oldCode, 2, none, 1);
  XSync(x, False);
  settle();

  other.type({XK_Control_L, XK_k});
  EXPECT_EQ(XKeysymToKeycode(x, XK_k), newCode);
  EXPECT_EQ(settle(), std::vector<std::uint32_t>{7});

  XChangeKeyboardMapping(x, oldCode, 2, k, 1);
  XChangeKeyboardMapping(x, newCode, 2, none, 1);
  XSync(x, False);
  settle();
}

} // namespace
