#pragma once

#include <cstdint>
#include <optional>

#include "platform/Geometry.h"

namespace platform {

// One connected screen in global coordinates.
struct Screen {
  // 0 when the screen reports none.
  std::uint32_t displayNumber = 0;
  Rect frame;
  // Greater than 0 exactly when the screen has a camera housing.
  double safeAreaTopInset = 0;
  // The usable strips beside a camera housing; absent without one.
  std::optional<Rect> auxiliaryTopLeftArea;
  std::optional<Rect> auxiliaryTopRightArea;
  // The part of the frame the desktop leaves to windows, without the bars
  // and docks it reserves; absent when the desktop names none.
  std::optional<Rect> workArea;
  bool operator==(const Screen &) const = default;
};

} // namespace platform
