#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/Panel.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

// Which screen the panel belongs on, where it hangs there, how large the
// screen's camera notch is, and the slide that moves the panel in and out.
namespace RazodDisplay {

// The first screen with a camera housing, else the first screen, else the
// platform's main screen.
std::optional<platform::Screen> primary(platform::Screens &screens);

// The first screen holding `point`: left edge in, right edge out, bottom edge
// out, top edge in, so the very top row belongs to the screen.
std::optional<platform::Screen> screen(platform::Screens &screens,
                                       platform::Point point);

std::optional<platform::Screen> underMouse(platform::Screens &screens);

// "quorin.display" = "builtin" chooses primary(); anything else the screen
// under the pointer (primary() when the pointer is over none).
std::optional<platform::Screen> preferred(platform::Screens &screens,
                                          platform::UserDefaults &defaults);

// The screen to build the panel on: `given` while a screen of its number is
// connected, else preferred().
std::optional<platform::Screen>
chosen(platform::Screens &screens, platform::UserDefaults &defaults,
       const std::optional<platform::Screen> &given);

std::uint32_t id(const platform::Screen &screen);

// Hanging from the top edge of the screen's frame, centred horizontally.
platform::Rect frame(const platform::Screen &screen, platform::Size size);

// The notch's width and height: the gap between the auxiliary areas when
// it lies strictly between 100 and 320 points, else (185, 32).
std::pair<double, double> geometry(const platform::Screen &screen);

// Slides the panel between `target` and 40 points above it with a fade:
// entering in 0.32 s on the curve (0.2, 0.9, 0.25, 1.0), leaving in 0.18 s
// ease-in. `completion` runs on the main queue after the slide ends. A new
// slide on the same panel interrupts the running one, whose completion
// then runs at once.
void slide(platform::Panel &panel, platform::MainQueue &mainQueue,
           platform::Rect target, bool entering,
           std::function<void()> completion);

} // namespace RazodDisplay
