#include "platform/linux/RazodPanel.h"

#include <X11/Xlib.h>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/GlobalCoordinates.h"

namespace platform::linux_impl {

namespace {

int rounded(double v) { return static_cast<int>(std::lround(v)); }

} // namespace

RazodPanel::RazodPanel(const Rect &frame) : frame_(frame) {
  // A popup window is override-redirect from its creation on. Made so only
  // after it exists, a manager that follows every window from its creation
  // (weston's for Xwayland) would wait for a map request that never comes
  // and never show it.
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  g_object_ref_sink(window_);
  GtkWindow *window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Quorin panel");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  // Compositors read the type even of unmanaged windows: a dock gets no
  // shadow and no window animation.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  GdkScreen *screen = gtk_widget_get_screen(window_);
  if (GdkVisual *rgba = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(window_, rgba);
  // Window properties live on the X window, which exists only once realized.
  g_signal_connect_swapped(
      window_, "realize",
      G_CALLBACK(+[](RazodPanel *self) { self->realized(); }), this);
  // A compositing manager may start or stop while the application runs.
  compositedHandler_ = g_signal_connect_swapped(
      screen, "composited-changed",
      G_CALLBACK(+[](RazodPanel *self) { self->applyVisibleShape(); }), this);
  // Closing from outside must not destroy the panel: it lives as long as
  // the application.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  setFrame(frame);
}

RazodPanel::~RazodPanel() {
  if (raiseSource_)
    g_source_remove(raiseSource_);
  if (watchingRoot_)
    gdk_window_remove_filter(gdk_get_default_root_window(),
                             reinterpret_cast<GdkFilterFunc>(filterRootEvent),
                             this);
  g_signal_handler_disconnect(gtk_widget_get_screen(window_),
                              compositedHandler_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void RazodPanel::realized() {
  GdkWindow *window = gtk_widget_get_window(window_);
  applyInputShape();
  applyVisibleShape();

  // Windows that are mapped, raised or restacked later may land over the
  // panel. The X server reports each of them on the root window, whatever
  // the manager publishes (xfwm4 updates its stacking list only once it
  // manages two windows), and the panel rises again.
  GdkDisplay *display = gdk_window_get_display(window);
  if (watchingRoot_ || !GDK_IS_X11_DISPLAY(display))
    return;
  Display *x = gdk_x11_display_get_xdisplay(display);
  Window root = DefaultRootWindow(x);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x, root, &attributes))
    XSelectInput(x, root,
                 attributes.your_event_mask | PropertyChangeMask |
                     SubstructureNotifyMask);
  stackingAtom_ = XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False);
  gdk_window_add_filter(gdk_get_default_root_window(),
                        reinterpret_cast<GdkFilterFunc>(filterRootEvent), this);
  watchingRoot_ = true;
}

int RazodPanel::filterRootEvent(XEvent *event, GdkEvent *, RazodPanel *self) {
  GdkWindow *window = gtk_widget_get_window(self->window_);
  if (!window || !gdk_window_is_visible(window))
    return GDK_FILTER_CONTINUE;
  Window own = GDK_WINDOW_XID(window);
  bool restacked = false;
  switch (event->type) {
  case PropertyNotify:
    restacked = event->xproperty.atom == self->stackingAtom_;
    break;
  case MapNotify:
    restacked = event->xmap.window != own;
    break;
  case ConfigureNotify:
    restacked = event->xconfigure.window != own;
    break;
  case CirculateNotify:
    restacked = event->xcirculate.window != own;
    break;
  default:
    break;
  }
  if (restacked)
    self->raiseSoon();
  return GDK_FILTER_CONTINUE;
}

// One change of the stacking arrives as several events in a row: the panel
// is raised once for all of them, and only when something is above it.
void RazodPanel::raiseSoon() {
  if (raiseSource_)
    return;
  raiseSource_ = g_idle_add(
      +[](gpointer data) {
        auto *self = static_cast<RazodPanel *>(data);
        self->raiseSource_ = 0;
        self->raiseIfCovered();
        return G_SOURCE_REMOVE;
      },
      this);
}

void RazodPanel::raiseIfCovered() {
  GdkWindow *window = gtk_widget_get_window(window_);
  if (!window || !gdk_window_is_visible(window))
    return;
  Display *x = GDK_WINDOW_XDISPLAY(window);
  Window own = GDK_WINDOW_XID(window);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
    return;
  bool onTop = count > 0 && children[count - 1] == own;
  if (children)
    XFree(children);
  if (!onTop)
    XRaiseWindow(x, own);
}

Rect RazodPanel::frame() {
  if (readBackPending_)
    if (auto real = readBack()) {
      frame_ = *real;
      readBackPending_ = false;
    }
  return frame_;
}

// One round trip: the X server has handled the move by the time it answers.
std::optional<Rect> RazodPanel::readBack() {
  GdkWindow *window = gtk_widget_get_window(window_);
  if (!window || !gdk_window_is_visible(window))
    return std::nullopt;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  GdkRectangle root{x, y, gdk_window_get_width(window),
                    gdk_window_get_height(window)};
  return GlobalCoordinates::of(gtk_widget_get_display(window_)).toGlobal(root);
}

void RazodPanel::setFrame(const Rect &frame) {
  frame_ = frame;
  readBackPending_ = true;
  auto origin =
      GlobalCoordinates::of(gtk_widget_get_display(window_)).rootOrigin(frame);
  int width = rounded(frame.size.width);
  int height = rounded(frame.size.height);
  int currentWidth = 0, currentHeight = 0;
  gtk_widget_get_size_request(window_, &currentWidth, &currentHeight);
  if (currentWidth != width || currentHeight != height) {
    gtk_widget_set_size_request(window_, width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  gtk_window_move(GTK_WINDOW(window_), rounded(origin.x), rounded(origin.y));
}

double RazodPanel::alpha() { return gtk_widget_get_opacity(window_); }

void RazodPanel::setAlpha(double alpha) {
  gtk_widget_set_opacity(window_, alpha);
}

void RazodPanel::setIgnoresMouseEvents(bool ignores) {
  if (ignores == ignoresMouseEvents_)
    return;
  ignoresMouseEvents_ = ignores;
  applyInputShape();
}

void RazodPanel::applyInputShape() {
  GdkWindow *window = gtk_widget_get_window(window_);
  if (!window)
    return;
  if (ignoresMouseEvents_) {
    cairo_region_t *empty = cairo_region_create();
    gdk_window_input_shape_combine_region(window, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(window, nullptr, 0, 0);
  }
}

void RazodPanel::setVisibleArea(const Rect &area) {
  if (visibleArea_ == area)
    return;
  visibleArea_ = area;
  applyVisibleShape();
}

// Without a compositor the transparent part of the window would show as
// black: clip the window itself to what the page draws there.
void RazodPanel::applyVisibleShape() {
  GdkWindow *window = gtk_widget_get_window(window_);
  if (!window)
    return;
  if (!visibleArea_ ||
      gdk_screen_is_composited(gtk_widget_get_screen(window_))) {
    gdk_window_shape_combine_region(window, nullptr, 0, 0);
    return;
  }
  double left = std::floor(visibleArea_->origin.x);
  double top = std::floor(visibleArea_->origin.y);
  cairo_rectangle_int_t shown{
      static_cast<int>(left), static_cast<int>(top),
      static_cast<int>(
          std::ceil(visibleArea_->origin.x + visibleArea_->size.width) - left),
      static_cast<int>(
          std::ceil(visibleArea_->origin.y + visibleArea_->size.height) - top)};
  cairo_region_t *region = cairo_region_create_rectangle(&shown);
  gdk_window_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
}

void RazodPanel::orderFrontRegardless() {
  gtk_widget_show_all(window_);
  if (GdkWindow *window = gtk_widget_get_window(window_))
    gdk_window_raise(window);
}

void RazodPanel::makeKeyAndOrderFront() {
  gtk_widget_show_all(window_);
  GdkWindow *window = gtk_widget_get_window(window_);
  if (!window)
    return;
  gdk_window_raise(window);
  GdkDisplay *display = gdk_window_get_display(window);
  if (!GDK_IS_X11_DISPLAY(display)) {
    gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  // No window manager hands focus to an unmanaged window: take it directly,
  // stamped with the server's time so that it is not refused as stale.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(gdk_x11_display_get_xdisplay(display), GDK_WINDOW_XID(window),
                 RevertToParent, gdk_x11_get_server_time(window));
  gdk_x11_display_error_trap_pop_ignored(display);
}

void RazodPanel::focusWebView() {
  if (content_)
    gtk_widget_grab_focus(content_);
}

void RazodPanel::setContent(GtkWidget *content) {
  if (content_)
    gtk_container_remove(GTK_CONTAINER(window_), content_);
  content_ = content;
  gtk_container_add(GTK_CONTAINER(window_), content);
}

} // namespace platform::linux_impl
