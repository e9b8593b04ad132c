#include "platform/linux/GdkScreens.h"

#include <gdk/gdkx.h>

#include "platform/linux/GlobalCoordinates.h"

namespace platform::linux_impl {

namespace {

Screen screenOf(GdkMonitor *monitor, int index,
                const GlobalCoordinates &coordinates) {
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  Screen screen;
  screen.frame = coordinates.toGlobal(geometry);
  // GDK reads the desktop's work area (_GTK_WORKAREAS_D0, else
  // _NET_WORKAREA, both left by the manager after the bars' struts) and
  // answers the whole monitor when there is none.
  GdkRectangle workArea;
  gdk_monitor_get_workarea(monitor, &workArea);
  screen.workArea = coordinates.toGlobal(workArea);
  std::uint32_t output = 0;
  if (GDK_IS_X11_MONITOR(monitor))
    output = static_cast<std::uint32_t>(gdk_x11_monitor_get_output(monitor));
  // A server without RandR outputs still gets a stable, non-zero number.
  screen.displayNumber =
      output != 0 ? output : static_cast<std::uint32_t>(index + 1);
  return screen;
}

} // namespace

const std::vector<Screen> &GdkScreens::screens() {
  if (!current_ && gtk_.ensure()) {
    // Changes are heard of from now on.
    connect();
    screens_ = read();
    current_ = true;
  }
  return screens_;
}

std::vector<Screen> GdkScreens::read() const {
  std::vector<Screen> list;
  GdkDisplay *display = gdk_display_get_default();
  auto coordinates = GlobalCoordinates::of(display);
  GdkMonitor *primary = gdk_display_get_primary_monitor(display);
  int count = gdk_display_get_n_monitors(display);
  if (primary)
    for (int i = 0; i < count; ++i)
      if (gdk_display_get_monitor(display, i) == primary)
        list.push_back(screenOf(primary, i, coordinates));
  for (int i = 0; i < count; ++i) {
    GdkMonitor *monitor = gdk_display_get_monitor(display, i);
    if (monitor != primary)
      list.push_back(screenOf(monitor, i, coordinates));
  }
  return list;
}

std::optional<Screen> GdkScreens::mainScreen() {
  const auto &list = screens();
  if (list.empty())
    return std::nullopt;
  return list.front();
}

Point GdkScreens::mouseLocation() { return pointer_.location(); }

void GdkScreens::notify(void *data) {
  auto *self = static_cast<GdkScreens *>(data);
  self->current_ = false;
  // A handler may add another observer; iterate over a copy.
  auto handlers = self->handlers_;
  for (auto &handler : handlers)
    handler();
}

void GdkScreens::observeChanges(std::function<void()> handler) {
  handlers_.push_back(std::move(handler));
  gtk_.whenReady([this] { connect(); });
}

void GdkScreens::connect() {
  GdkDisplay *display = gdk_display_get_default();
  GdkScreen *screen = gdk_screen_get_default();
  if (connected_ || !display || !screen)
    return;
  connected_ = true;
  auto onMonitor =
      +[](GdkDisplay *, GdkMonitor *, gpointer data) { notify(data); };
  auto onScreen = +[](GdkScreen *, gpointer data) { notify(data); };
  g_signal_connect(display, "monitor-added", G_CALLBACK(onMonitor), this);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(onMonitor), this);
  g_signal_connect(screen, "size-changed", G_CALLBACK(onScreen), this);
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(onScreen), this);
  watchWorkArea(display);
}

// A bar that appears, goes or changes size changes the work area, which
// the manager announces on the root window.
void GdkScreens::watchWorkArea(GdkDisplay *display) {
  if (!GDK_IS_X11_DISPLAY(display))
    return;
  Display *x = gdk_x11_display_get_xdisplay(display);
  Window root = DefaultRootWindow(x);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, root, &attributes))
    XSelectInput(x, root, attributes.your_event_mask | PropertyChangeMask);
  workAreaAtoms_[0] = XInternAtom(x, "_NET_WORKAREA", False);
  workAreaAtoms_[1] = XInternAtom(x, "_GTK_WORKAREAS_D0", False);
  gdk_window_add_filter(
      gdk_get_default_root_window(),
      +[](GdkXEvent *xevent, GdkEvent *, gpointer data) {
        auto *self = static_cast<GdkScreens *>(data);
        auto *event = static_cast<XEvent *>(xevent);
        if (event->type == PropertyNotify &&
            (event->xproperty.atom == self->workAreaAtoms_[0] ||
             event->xproperty.atom == self->workAreaAtoms_[1]))
          notify(self);
        return GDK_FILTER_CONTINUE;
      },
      this);
}

} // namespace platform::linux_impl
