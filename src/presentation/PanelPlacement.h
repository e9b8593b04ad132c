#pragma once

#include <string_view>

#include "platform/Screen.h"

// Where the panel rests on a screen. "edge" (the default) hangs it from the
// top edge of the screen's frame; "belowBar" hangs it from the top of the
// work area, below a bar the desktop draws along the top edge. Either way
// it is centred on the screen.
namespace PanelPlacement {

inline constexpr std::string_view edge = "edge";
inline constexpr std::string_view belowBar = "belowBar";

platform::Rect restFrame(const platform::Screen &screen, platform::Size size,
                         std::string_view placement);

} // namespace PanelPlacement
