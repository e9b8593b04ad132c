#pragma once

// A cubic Bézier timing curve from (0, 0) to (1, 1) with two control points.
class TimingCurve {
public:
  constexpr TimingCurve(double x1, double y1, double x2, double y2)
      : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

  // The progress of the animated value when `time` (0…1) of the duration
  // has passed.
  double valueAt(double time) const;

private:
  double x1_, y1_, x2_, y2_;
};
