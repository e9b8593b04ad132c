#pragma once

#include <gdk/gdk.h>

#include "platform/Geometry.h"

namespace platform::linux_impl {

// Converts between X root-window coordinates (top-left origin, y down) and
// the global coordinates of the logic (bottom-left origin of the primary
// monitor, y up). Both are in GDK's logical pixels, which serve as points.
class GlobalCoordinates {
public:
  // Uses the display's primary monitor, or its first one.
  static GlobalCoordinates of(GdkDisplay *display);

  Point toGlobal(double rootX, double rootY) const {
    return {rootX - primary_.x, primary_.y + primary_.height - rootY};
  }
  Rect toGlobal(const GdkRectangle &root) const {
    Point bottomLeft = toGlobal(root.x, root.y + root.height);
    return {bottomLeft, {double(root.width), double(root.height)}};
  }
  // The root-window origin (top-left corner) of a global rect.
  Point rootOrigin(const Rect &global) const {
    return {global.origin.x + primary_.x,
            primary_.y + primary_.height -
                (global.origin.y + global.size.height)};
  }

private:
  GdkRectangle primary_{0, 0, 0, 0};
};

} // namespace platform::linux_impl
