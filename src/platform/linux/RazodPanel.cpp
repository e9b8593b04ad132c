#include "platform/linux/RazodPanel.h"

#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/linux/GlobalCoordinates.h"

namespace platform::linux_impl {

RazodPanel::RazodPanel(const Rect &frame) : frame_(frame) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  GtkWindow *window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Quorin panel");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  if (GdkVisual *rgba =
          gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
    gtk_widget_set_visual(window_, rgba);
  // The input shape lives on the X window, which exists only once realized.
  g_signal_connect_swapped(
      window_, "realize",
      G_CALLBACK(+[](RazodPanel *self) { self->applyInputShape(); }), this);
  // Closing from outside (a window manager's close request) must not destroy
  // the panel: it lives as long as the application.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  setFrame(frame);
}

RazodPanel::~RazodPanel() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void RazodPanel::setFrame(const Rect &frame) {
  frame_ = frame;
  auto origin =
      GlobalCoordinates::of(gtk_widget_get_display(window_)).rootOrigin(frame);
  int width = static_cast<int>(std::lround(frame.size.width));
  int height = static_cast<int>(std::lround(frame.size.height));
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(origin.x)),
                  static_cast<int>(std::lround(origin.y)));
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

void RazodPanel::orderFrontRegardless() {
  gtk_widget_show_all(window_);
  if (GdkWindow *window = gtk_widget_get_window(window_))
    gdk_window_raise(window);
}

void RazodPanel::makeKeyAndOrderFront() {
  gtk_widget_show_all(window_);
  GdkWindow *window = gtk_widget_get_window(window_);
  guint32 time = window && GDK_IS_X11_WINDOW(window)
                     ? gdk_x11_get_server_time(window)
                     : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  // Without a window manager nobody hands out focus: take it directly.
  if (window)
    gdk_window_focus(window, time);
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
