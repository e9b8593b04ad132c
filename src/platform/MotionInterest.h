#pragma once

#include <optional>

#include "platform/Geometry.h"

namespace platform {

// Where the logic wants to hear of every move of the pointer: inside `near`,
// and anywhere outside `within` (another screen). Moves from one point
// outside `near` to another inside `within` change nothing for it.
struct MotionInterest {
  Rect near;
  Rect within;
  bool operator==(const MotionInterest &) const = default;
};

// Picks the moves an interest asks for: those it names, drags, and the first
// move after leaving `near`, so that the leaving is heard of. Without an
// interest every move is wanted. Rectangles and points share one coordinate
// space, whichever it is.
class MotionInterestFilter {
public:
  void set(std::optional<MotionInterest> interest) {
    interest_ = interest;
    // The last move handed on may have been anywhere.
    wasNear_ = true;
  }

  bool wants(Point at, bool dragging) {
    if (!interest_)
      return true;
    bool near = contains(interest_->near, at);
    bool wanted =
        near || dragging || wasNear_ || !contains(interest_->within, at);
    wasNear_ = near || dragging;
    return wanted;
  }

private:
  std::optional<MotionInterest> interest_;
  bool wasNear_ = true;
};

} // namespace platform
