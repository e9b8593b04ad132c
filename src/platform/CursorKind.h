#pragma once

namespace platform {

enum class CursorKind { IBeam, PointingHand, Arrow };

} // namespace platform
