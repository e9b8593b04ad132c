#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/Screen.h"

namespace platform {

// The screens and the pointer, in global coordinates: origin at the
// bottom-left corner of the first screen, y growing upwards. On Linux the
// first screen is the primary monitor (the first one when none is primary).
class Screens {
public:
  virtual ~Screens() = default;
  // In the system's order, the first screen first. Valid until the screens
  // change.
  virtual const std::vector<Screen> &screens() = 0;
  // The screen to fall back on when the list is empty.
  virtual std::optional<Screen> mainScreen() = 0;
  virtual Point mouseLocation() = 0;
  // Calls `handler` on the main thread whenever screens are added, removed
  // or change size.
  virtual void observeChanges(std::function<void()> handler) = 0;
};

} // namespace platform
