#include "presentation/PanelPlacement.h"

#include "presentation/RazodDisplay.h"

namespace PanelPlacement {

platform::Rect restFrame(const platform::Screen &screen, platform::Size size,
                         std::string_view placement) {
  platform::Rect frame = RazodDisplay::frame(screen, size);
  if (placement != belowBar || !screen.workArea)
    return frame;
  // Only a work area that starts inside the screen moves the panel down;
  // one that reports nothing sensible leaves it at the edge.
  const auto &screenFrame = screen.frame;
  double top = screen.workArea->origin.y + screen.workArea->size.height;
  double screenTop = screenFrame.origin.y + screenFrame.size.height;
  if (top < screenTop && top > screenFrame.origin.y)
    frame.origin.y = top - size.height;
  return frame;
}

} // namespace PanelPlacement
