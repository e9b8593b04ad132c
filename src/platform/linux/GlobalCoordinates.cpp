#include "platform/linux/GlobalCoordinates.h"

namespace platform::linux_impl {

GlobalCoordinates GlobalCoordinates::of(GdkDisplay *display) {
  GlobalCoordinates coordinates;
  if (!display)
    return coordinates;
  GdkMonitor *primary = gdk_display_get_primary_monitor(display);
  if (!primary && gdk_display_get_n_monitors(display) > 0)
    primary = gdk_display_get_monitor(display, 0);
  if (primary)
    gdk_monitor_get_geometry(primary, &coordinates.primary_);
  return coordinates;
}

} // namespace platform::linux_impl
