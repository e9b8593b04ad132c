#pragma once

#include <cstdint>

#include "platform/Geometry.h"

namespace platform {

// One connected screen in global coordinates.
struct Screen {
  std::uint32_t displayNumber = 0;
  Rect frame;
  bool operator==(const Screen &) const = default;
};

} // namespace platform
