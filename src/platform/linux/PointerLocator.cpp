/*
 * Finds the pointer in global coordinates: a pinned position is returned as is; otherwise, once
 * the GTK runtime is ready, the default seat's pointer is asked for its root-window position,
 * which is then converted.
 */
#include "platform/linux/PointerLocator.h"

#include <gdk/gdk.h>

#include "platform/linux/GlobalCoordinates.h"

namespace platform::linux_impl {

GdkDevice *seatPointer(GdkDisplay *display) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(display));
}

Point queryPointerLocation(GdkDisplay *display, GdkDevice *pointer) {
  int x = 0, y = 0;
  if (pointer)
    gdk_device_get_position(pointer, nullptr, &x, &y);
  return GlobalCoordinates::of(display).toGlobal(x, y);
}

Point PointerLocator::location() {
  if (pinned_)
    return *pinned_;
  // If the runtime cannot be made ready, a default Point comes back.
  if (!gtk_.ensure())
    return {};
  GdkDisplay *display = gdk_display_get_default();
  return queryPointerLocation(display, seatPointer(display));
}

} // namespace platform::linux_impl
