#include "platform/linux/XInputMonitors.h"

#include <X11/extensions/XInput2.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/GlobalCoordinates.h"

namespace platform::linux_impl {

// Removes its monitor when the last holder lets go.
class XInputMonitors::Token : public EventMonitor {
public:
  Token(XInputMonitors &owner, std::shared_ptr<Entry> entry)
      : owner_(owner), entry_(std::move(entry)) {}
  ~Token() override {
    entry_->removed = true;
    if (owner_.dispatching_ == 0)
      std::erase(owner_.entries_, entry_);
  }

private:
  XInputMonitors &owner_;
  std::shared_ptr<Entry> entry_;
};

XInputMonitors::XInputMonitors(GtkRuntime &gtk, PointerLocator &pointer,
                               DesktopNotices &notices)
    : gtk_(gtk), pointer_(pointer), notices_(notices) {}

XInputMonitors::~XInputMonitors() {
  if (started_) {
    gdk_window_remove_filter(
        nullptr, reinterpret_cast<GdkFilterFunc>(filterRawEvent), this);
    gdk_event_handler_set(
        +[](GdkEvent *event, gpointer) { gtk_main_do_event(event); }, nullptr,
        nullptr);
  }
}

std::shared_ptr<EventMonitor>
XInputMonitors::add(bool global, PointerEventMask mask,
                    std::function<void(PointerEvent)> handler) {
  auto entry = std::make_shared<Entry>(Entry{global, mask, std::move(handler)});
  entries_.push_back(entry);
  start();
  return std::make_shared<Token>(*this, entry);
}

void XInputMonitors::start() {
  if (started_ || !gtk_.ensure())
    return;
  started_ = true;
  gdk_event_handler_set(reinterpret_cast<GdkEventFunc>(handleGdkEvent), this,
                        nullptr);

  GdkDisplay *display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) {
    // GTK on Wayland itself (the user chose that backend).
    notices_.waylandSession();
    return;
  }
  Display *x = gdk_x11_display_get_xdisplay(display);
  int event, error;
  if (!XQueryExtension(x, "XInputExtension", &xiOpcode_, &event, &error)) {
    notices_.noXInput2();
    return;
  }
  // Motion with its position comes from RECORD where the server has it;
  // otherwise from raw events, with a question for the position each time.
  recordedMotion_ = XRecordMotion::start(
      display, [this](int rootX, int rootY, bool leftButtonDown) {
        moved(rootX, rootY, leftButtonDown);
      });
  passInterestOn();
  // GDK has already agreed on an XInput 2 version with the server; asking
  // again for an older one would be an error.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  if (!recordedMotion_)
    XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  gdk_x11_display_error_trap_push(display);
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    notices_.noXInput2();
    return;
  }
  readButtonMap();
  gdk_window_add_filter(nullptr,
                        reinterpret_cast<GdkFilterFunc>(filterRawEvent), this);
}

void XInputMonitors::readButtonMap() {
  Display *x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  unsigned char map[256];
  int count = XGetPointerMapping(x, map, sizeof map);
  buttonMap_.assign(map, map + std::max(count, 0));
}

int XInputMonitors::logicalButton(int physical) const {
  if (physical < 1 || static_cast<std::size_t>(physical) > buttonMap_.size())
    return physical;
  return buttonMap_[physical - 1];
}

int XInputMonitors::filterRawEvent(void *xevent, GdkEvent *, void *data) {
  auto *self = static_cast<XInputMonitors *>(data);
  auto *cookie = &static_cast<XEvent *>(xevent)->xcookie;
  // Every client hears of a new pointer button map.
  if (cookie->type == MappingNotify &&
      static_cast<XEvent *>(xevent)->xmapping.request == MappingPointer) {
    self->readButtonMap();
    return GDK_FILTER_CONTINUE;
  }
  // GDK's own input arrives as XInput events too; only raw ones are ours.
  if (cookie->type != GenericEvent || cookie->extension != self->xiOpcode_ ||
      (cookie->evtype != XI_RawMotion && cookie->evtype != XI_RawButtonPress &&
       cookie->evtype != XI_RawButtonRelease))
    return GDK_FILTER_CONTINUE;

  std::optional<PointerEvent> kind;
  bool pressOrRelease = cookie->evtype == XI_RawButtonPress ||
                        cookie->evtype == XI_RawButtonRelease;
  if (cookie->evtype == XI_RawMotion) {
    kind = self->leftButtonDown_ ? PointerEvent::leftMouseDragged
                                 : PointerEvent::mouseMoved;
  } else if (pressOrRelease) {
    // The button is only in the event's data.
    bool ownData =
        !cookie->data && XGetEventData(cookie->display, cookie) && cookie->data;
    int button = cookie->data
                     ? self->logicalButton(
                           static_cast<XIRawEvent *>(cookie->data)->detail)
                     : 0;
    if (ownData)
      XFreeEventData(cookie->display, cookie);
    bool press = cookie->evtype == XI_RawButtonPress;
    if (button == 1) {
      self->leftButtonDown_ = press;
      kind = press ? PointerEvent::leftMouseDown : PointerEvent::leftMouseUp;
    } else if (button == 3 && press) {
      kind = PointerEvent::rightMouseDown;
    }
  }
  if (!kind)
    return GDK_FILTER_REMOVE;

  // Over one of our windows that takes input the event is ours: the local
  // monitors see it as a GDK event.
  if (self->overOwnWindow_)
    return GDK_FILTER_REMOVE;
  if (pressOrRelease && self->recordedMotion_)
    self->recordedMotion_->catchUp();
  // A raw event carries no position: one question to the X server.
  Display *x = cookie->display;
  Window root, child;
  int rootX = 0, rootY = 0, windowX, windowY;
  unsigned buttons;
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY,
                     &windowX, &windowY, &buttons))
    return GDK_FILTER_REMOVE; // on another X screen
  self->dispatch(*kind, true, self->toGlobal(rootX, rootY));
  return GDK_FILTER_REMOVE;
}

void XInputMonitors::moved(int rootX, int rootY, bool leftButtonDown) {
  // Over one of our windows that takes input the local monitors see it.
  if (overOwnWindow_)
    return;
  dispatch(leftButtonDown ? PointerEvent::leftMouseDragged
                          : PointerEvent::mouseMoved,
           true, toGlobal(rootX, rootY));
}

Point XInputMonitors::toGlobal(double rootX, double rootY) const {
  GdkDisplay *display = gdk_display_get_default();
  // X counts device pixels, GDK logical ones.
  double scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
  return GlobalCoordinates::of(display).toGlobal(rootX / scale, rootY / scale);
}

void XInputMonitors::setMotionInterest(std::optional<MotionInterest> interest) {
  interest_ = interest;
  passInterestOn();
}

void XInputMonitors::passInterestOn() {
  if (!recordedMotion_)
    return;
  if (!interest_) {
    recordedMotion_->setInterest(std::nullopt);
    return;
  }
  GdkDisplay *display = gdk_display_get_default();
  auto coordinates = GlobalCoordinates::of(display);
  // X counts device pixels, GDK logical ones.
  double scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
  auto toRoot = [&](const Rect &global) {
    Point origin = coordinates.rootOrigin(global);
    return Rect{{origin.x * scale, origin.y * scale},
                {global.size.width * scale, global.size.height * scale}};
  };
  recordedMotion_->setInterest(
      MotionInterest{toRoot(interest_->near), toRoot(interest_->within)});
}

void XInputMonitors::handleGdkEvent(GdkEvent *event, void *data) {
  auto *self = static_cast<XInputMonitors *>(data);
  if (event->type == GDK_ENTER_NOTIFY || event->type == GDK_LEAVE_NOTIFY)
    self->trackCrossing(event->crossing);
  std::optional<PointerEvent> kind;
  if (event->type == GDK_MOTION_NOTIFY)
    kind = PointerEvent::mouseMoved;
  else if (event->type == GDK_BUTTON_PRESS && event->button.button == 1)
    kind = PointerEvent::leftMouseDown;
  else if (event->type == GDK_BUTTON_PRESS && event->button.button == 3)
    kind = PointerEvent::rightMouseDown;
  if (kind) {
    GdkDisplay *display = gdk_window_get_display(event->any.window);
    double x = 0, y = 0;
    gdk_event_get_root_coords(event, &x, &y);
    Point at = GlobalCoordinates::of(display).toGlobal(x, y);
    if (*kind == PointerEvent::mouseMoved) {
      self->localMotion_.motion(*kind, at);
    } else {
      self->localMotion_.flush();
      self->dispatch(*kind, false, at);
    }
  }
  gtk_main_do_event(event);
}

// The X server tells a window when the pointer comes in or goes out, taking
// its input shape into account; a click-through panel sees neither.
void XInputMonitors::trackCrossing(const GdkEventCrossing &crossing) {
  GdkWindow *window = crossing.window;
  if (!window || gdk_window_get_toplevel(window) != window ||
      crossing.detail == GDK_NOTIFY_INFERIOR)
    return;
  bool entered = crossing.type == GDK_ENTER_NOTIFY;
  if (entered == overOwnWindow_)
    return;
  overOwnWindow_ = entered;
  if (recordedMotion_)
    recordedMotion_->setQuiet(entered);
  // The raw motion that left the window came while it was still ours and
  // reached no monitor: the crossing stands in for it, after the motion
  // inside that is still held.
  if (!entered) {
    localMotion_.flush();
    dispatch(leftButtonDown_ ? PointerEvent::leftMouseDragged
                             : PointerEvent::mouseMoved,
             true, toGlobal(crossing.x_root, crossing.y_root));
  }
}

void XInputMonitors::dispatch(PointerEvent event, bool global, Point at) {
  PointerLocator::Pin pin(pointer_, at);
  // A handler may add or remove monitors: those added hear from the next
  // event on, those removed are skipped at once.
  ++dispatching_;
  // Entries stay in place until the last dispatch ends, so each may be held
  // by address while handlers grow the list.
  for (std::size_t i = 0, count = entries_.size(); i < count; ++i) {
    Entry *entry = entries_[i].get();
    if (!entry->removed && entry->global == global &&
        contains(entry->mask, event))
      entry->handler(event);
  }
  if (--dispatching_ == 0)
    std::erase_if(entries_, [](const auto &entry) { return entry->removed; });
}

} // namespace platform::linux_impl
