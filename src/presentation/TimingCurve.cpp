#include "presentation/TimingCurve.h"

#include <cmath>

namespace {

// One coordinate of the Bézier curve at parameter t, with end points 0 and 1.
double bezier(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

} // namespace

double TimingCurve::valueAt(double time) const {
  if (time <= 0)
    return 0;
  if (time >= 1)
    return 1;
  // Find the parameter whose x is `time`: Newton steps, then bisection when
  // the slope is too flat to trust.
  double t = time;
  for (int i = 0; i < 8; ++i) {
    double error = bezier(t, x1_, x2_) - time;
    if (std::fabs(error) < 1e-9)
      return bezier(t, y1_, y2_);
    double slope = bezierSlope(t, x1_, x2_);
    if (std::fabs(slope) < 1e-6)
      break;
    t -= error / slope;
  }
  double low = 0, high = 1;
  t = time;
  for (int i = 0; i < 64; ++i) {
    double x = bezier(t, x1_, x2_);
    if (std::fabs(x - time) < 1e-12)
      break;
    (x < time ? low : high) = t;
    t = (low + high) / 2;
  }
  return bezier(t, y1_, y2_);
}
