#pragma once

#include <optional>

#include "platform/Geometry.h"
#include "platform/linux/GtkRuntime.h"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GdkDevice GdkDevice;

namespace platform::linux_impl {

// The default seat's pointer, and its position on the root window in global
// coordinates (one round trip to the X server).
GdkDevice *seatPointer(GdkDisplay *display);
Point queryPointerLocation(GdkDisplay *display, GdkDevice *pointer);

// Where the pointer is, in global coordinates. While one pointer event is
// being handed out, its position is pinned, so that every handler reads the
// same place without asking the X server again.
class PointerLocator {
public:
  explicit PointerLocator(GtkRuntime &gtk) : gtk_(gtk) {}

  Point location();

  class Pin {
  public:
    Pin(PointerLocator &locator, Point at) : locator_(locator) {
      locator_.pinned_ = at;
    }
    ~Pin() { locator_.pinned_.reset(); }

  private:
    PointerLocator &locator_;
  };

private:
  GtkRuntime &gtk_;
  std::optional<Point> pinned_;
};

} // namespace platform::linux_impl
