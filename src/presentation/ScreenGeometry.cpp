#include "presentation/RazodDisplay.h"
#include "shell/AppDelegate.h"

void AppDelegate::sendCurrentScreenGeometry() {
  if (!panel)
    return;
  platform::Rect f = panel->frame();
  // The screen the panel hangs from: the one just below its top edge.
  platform::Point top{f.origin.x + f.size.width / 2,
                      f.origin.y + f.size.height - 2};
  auto screen = RazodDisplay::screen(platform.screens, top);
  if (!screen)
    screen = RazodDisplay::primary(platform.screens);
  if (!screen)
    return;
  auto [width, height] = RazodDisplay::geometry(*screen);
  razodScreenHasHW = screen->safeAreaTopInset > 0;
  sendCommandToWeb({{"action", "setRazodGeometry"},
                    {"razodWidth", static_cast<long long>(width)},
                    {"razodHeight", static_cast<long long>(height)},
                    {"hasHardwareRazod", razodScreenHasHW}});
}
