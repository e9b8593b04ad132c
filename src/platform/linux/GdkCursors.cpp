#include "platform/linux/GdkCursors.h"

#include <gtk/gtk.h>

namespace platform::linux_impl {

namespace {

const char *cursorName(CursorKind kind) {
  switch (kind) {
  case CursorKind::IBeam:
    return "text";
  case CursorKind::PointingHand:
    return "pointer";
  case CursorKind::Arrow:
    break;
  }
  return "default";
}

} // namespace

void GdkCursors::set(CursorKind cursor) { apply(forced_.value_or(cursor)); }

void GdkCursors::apply(CursorKind cursor) {
  for (GtkWidget *widget : targets_) {
    GdkWindow *window = gtk_widget_get_window(widget);
    if (!window)
      continue;
    // GDK hands out one cursor object per name, so a window already showing
    // this one needs no request to the server; the forced cursor is put back
    // every frame, mostly on a window that still shows it.
    GdkCursor *shape = gdk_cursor_new_from_name(gdk_window_get_display(window),
                                                cursorName(cursor));
    if (gdk_window_get_cursor(window) != shape)
      gdk_window_set_cursor(window, shape);
    if (shape)
      g_object_unref(shape);
  }
}

void GdkCursors::addTarget(GtkWidget *widget) {
  targets_.push_back(widget);
  g_signal_connect(widget, "destroy",
                   G_CALLBACK(+[](GtkWidget *gone, GdkCursors *self) {
                     std::erase(self->targets_, gone);
                   }),
                   this);
  // The web view picks its own cursor as the pointer moves; a forced one
  // goes back on right after.
  g_signal_connect_after(
      widget, "motion-notify-event",
      G_CALLBACK(+[](GtkWidget *, GdkEvent *, GdkCursors *self) {
        if (self->installed_ && self->forced_)
          self->apply(*self->forced_);
        return FALSE;
      }),
      this);
}

} // namespace platform::linux_impl
