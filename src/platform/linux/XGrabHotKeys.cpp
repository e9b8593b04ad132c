#include "platform/linux/XGrabHotKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <glib-unix.h>
#include <glib.h>
#include <set>
#include <string>

namespace platform::linux_impl {

// A registration: gives its key back when it is let go.
struct XGrabHotKeys::Grab : HotKeyRegistration {
  Grab(XGrabHotKeys &owner, const HotKey &key, std::uint32_t identifier)
      : owner(&owner), key(key), identifier(identifier) {}
  ~Grab() override {
    if (owner)
      owner->unregisterHotKey(*this);
  }

  XGrabHotKeys *owner;
  HotKey key;
  std::uint32_t identifier;
  // While grabbed: the key code in the current layout, the X modifiers and
  // the lock-key combinations grabbed with them.
  unsigned keycode = 0;
  unsigned modifiers = 0;
  std::set<unsigned> lockVariants;
  // Between a press and its release; further presses are the key repeating.
  bool down = false;
};

namespace {

KeySym keysymOf(const HotKey &key) { return XStringToKeysym(key.name.c_str()); }

// The key as a user reads it: "Ctrl+Shift+G".
std::string nameOf(const HotKey &key) {
  std::string name;
  if (key.modifiers & HotKeyModifier::command)
    name += "Ctrl+";
  if (key.modifiers & HotKeyModifier::super)
    name += "Super+";
  if (key.modifiers & HotKeyModifier::option)
    name += "Alt+";
  if (key.modifiers & HotKeyModifier::shift)
    name += "Shift+";
  if (key.name == "space")
    return name + "Space";
  if (key.name.size() == 1)
    return name + static_cast<char>(g_ascii_toupper(key.name[0]));
  return name + key.name;
}

constexpr int kConnectAttempts = 3;

constexpr unsigned kModifierMasks = ShiftMask | LockMask | ControlMask |
                                    Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask |
                                    Mod5Mask;

// Catches the errors of the requests one connection makes while it exists;
// errors of any other connection go to the handler installed before.
class ErrorTrap {
public:
  explicit ErrorTrap(Display *display) : display_(display) {
    // Errors of earlier requests are not this trap's.
    XSync(display_, False);
    active_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::onError);
  }
  ~ErrorTrap() {
    if (active_ == this)
      finish();
  }
  // Waits until the server has answered every request made meanwhile; the
  // code of the first error among them, or 0.
  int finish() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
    return error_;
  }

private:
  static int onError(Display *display, XErrorEvent *event) {
    ErrorTrap *trap = active_;
    if (trap && display == trap->display_) {
      if (trap->error_ == 0)
        trap->error_ = event->error_code;
      return 0;
    }
    return trap && trap->previous_ ? trap->previous_(display, event) : 0;
  }

  static inline ErrorTrap *active_ = nullptr;
  Display *display_;
  XErrorHandler previous_ = nullptr;
  int error_ = 0;
};

} // namespace

XGrabHotKeys::~XGrabHotKeys() {
  for (Grab *grab : grabs_) {
    if (display_)
      ungrab(*grab);
    grab->owner = nullptr;
  }
  if (drainSource_)
    g_source_remove(drainSource_);
  if (watch_)
    g_source_remove(watch_);
  if (display_)
    XCloseDisplay(display_);
}

void XGrabHotKeys::setHandler(std::function<void(std::uint32_t)> handler) {
  handler_ = std::move(handler);
  connect();
}

std::shared_ptr<HotKeyRegistration>
XGrabHotKeys::registerHotKey(const HotKey &key, std::uint32_t identifier) {
  if (!connect()) {
    log_.line("[ZarvoRazod] hot key " + nameOf(key) +
              ": no connection to the X server");
    return nullptr;
  }
  auto registration = std::make_shared<Grab>(*this, key, identifier);
  if (!grab(*registration)) {
    registration->owner = nullptr;
    return nullptr;
  }
  grabs_.push_back(registration.get());
  return registration;
}

void XGrabHotKeys::unregisterHotKey(HotKeyRegistration &registration) {
  auto &grab = static_cast<Grab &>(registration);
  if (grab.owner != this)
    return;
  ungrab(grab);
  grab.owner = nullptr;
  std::erase(grabs_, &grab);
}

void XGrabHotKeys::bindDesktopShortcuts(
    std::vector<DesktopShortcut>,
    std::function<void(const std::optional<DesktopTriggers> &)> bound) {
  bound(std::nullopt);
}

bool XGrabHotKeys::connect() {
  // One connection and one watch on it serve every registration.
  if (display_)
    return true;
  // A busy server may turn a connection away while its queue of new ones is
  // full; a later registration tries again.
  for (int attempt = 0; attempt < kConnectAttempts && !display_; ++attempt)
    display_ = XOpenDisplay(nullptr);
  if (!display_)
    return false;
  // Holding a key down then sends repeated presses without releases in
  // between, so that a repeat can be told from a new press.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display_, True, &detectable);
  watch_ = g_unix_fd_add(
      ConnectionNumber(display_), G_IO_IN,
      [](int, GIOCondition, gpointer data) -> gboolean {
        static_cast<XGrabHotKeys *>(data)->drainQueuedEvents();
        return G_SOURCE_CONTINUE;
      },
      this);
  return true;
}

bool XGrabHotKeys::grab(Grab &grab) {
  KeySym keysym = keysymOf(grab.key);
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
  if (keycode == 0) {
    log_.line("[ZarvoRazod] hot key " + nameOf(grab.key) +
              ": the keyboard layout has no such key");
    return false;
  }
  unsigned alt = XkbKeysymToModifiers(display_, XK_Alt_L);
  unsigned modifiers = 0;
  if (grab.key.modifiers & HotKeyModifier::command)
    modifiers |= ControlMask;
  if (grab.key.modifiers & HotKeyModifier::shift)
    modifiers |= ShiftMask;
  if (grab.key.modifiers & HotKeyModifier::option)
    modifiers |= alt ? alt : Mod1Mask;
  if (grab.key.modifiers & HotKeyModifier::super) {
    unsigned super = XkbKeysymToModifiers(display_, XK_Super_L);
    modifiers |= super ? super : Mod4Mask;
  }

  // Every combination of the lock keys that the layout has.
  std::set<unsigned> variants{0};
  for (unsigned lock : {static_cast<unsigned>(LockMask),
                        XkbKeysymToModifiers(display_, XK_Num_Lock),
                        XkbKeysymToModifiers(display_, XK_Scroll_Lock)}) {
    if (lock == 0)
      continue;
    std::set<unsigned> more = variants;
    for (unsigned variant : variants)
      more.insert(variant | lock);
    variants = std::move(more);
  }

  Window root = DefaultRootWindow(display_);
  ErrorTrap trap(display_);
  for (unsigned variant : variants)
    XGrabKey(display_, keycode, modifiers | variant, root, False, GrabModeAsync,
             GrabModeAsync);
  int error = trap.finish();
  scheduleDrainIfQueued();
  if (error != 0) {
    // Some combinations may have been granted before one was refused.
    for (unsigned variant : variants)
      XUngrabKey(display_, keycode, modifiers | variant, root);
    XFlush(display_);
    log_.line("[ZarvoRazod] hot key " + nameOf(grab.key) +
              (error == BadAccess ? " is held by another application"
                                  : " could not be registered"));
    return false;
  }
  grab.keycode = keycode;
  grab.modifiers = modifiers;
  grab.lockVariants = std::move(variants);
  grab.down = false;
  return true;
}

void XGrabHotKeys::ungrab(Grab &grab) {
  if (grab.keycode == 0)
    return;
  Window root = DefaultRootWindow(display_);
  for (unsigned variant : grab.lockVariants)
    XUngrabKey(display_, grab.keycode, grab.modifiers | variant, root);
  // The key is free once this returns, before anything typed later.
  XSync(display_, False);
  scheduleDrainIfQueued();
  grab.keycode = 0;
  grab.down = false;
}

void XGrabHotKeys::regrabAll() {
  // A key that no longer exists in the new layout stays registered and
  // comes back with a layout that has it.
  for (Grab *grab : grabs_) {
    ungrab(*grab);
    this->grab(*grab);
  }
}

void XGrabHotKeys::handle(XEvent &event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request != MappingPointer)
      regrabAll();
    return;
  }
  if (event.type == KeyRelease) {
    // The modifiers may already be up: the key alone ends the press.
    for (Grab *grab : grabs_)
      if (grab->keycode == event.xkey.keycode)
        grab->down = false;
    return;
  }
  if (event.type != KeyPress)
    return;
  unsigned locks = 0;
  for (Grab *grab : grabs_)
    for (unsigned variant : grab->lockVariants)
      locks |= variant;
  unsigned state = event.xkey.state & kModifierMasks & ~locks;
  auto match = std::find_if(grabs_.begin(), grabs_.end(), [&](Grab *grab) {
    return grab->keycode == event.xkey.keycode && grab->modifiers == state;
  });
  if (match == grabs_.end() || (*match)->down)
    return;
  (*match)->down = true;
  if (handler_)
    handler_((*match)->identifier);
}

void XGrabHotKeys::drainQueuedEvents() {
  while (display_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

void XGrabHotKeys::scheduleDrainIfQueued() {
  // Events read while waiting for a reply sit in Xlib's queue, where the
  // connection's file descriptor no longer announces them.
  if (drainSource_ || XQLength(display_) == 0)
    return;
  drainSource_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto *self = static_cast<XGrabHotKeys *>(data);
        self->drainSource_ = 0;
        self->drainQueuedEvents();
        return G_SOURCE_REMOVE;
      },
      this);
}

} // namespace platform::linux_impl
