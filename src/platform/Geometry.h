#pragma once

namespace platform {

// Points in the global coordinate space (origin bottom-left of the primary
// screen, y up) or in panel space (origin top-left, y down); the owner says
// which.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point &) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size &) const = default;
};

struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect &) const = default;
};

// Minimum edges in, maximum edges out.
inline bool contains(const Rect &r, Point p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width &&
         p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}

} // namespace platform
