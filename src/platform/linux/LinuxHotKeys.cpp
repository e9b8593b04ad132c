#include "platform/linux/LinuxHotKeys.h"

namespace platform::linux_impl {

void LinuxHotKeys::setHandler(std::function<void(std::uint32_t)> handler) {
  handler_ = handler;
  XGrabHotKeys::setHandler(std::move(handler));
}

void LinuxHotKeys::bindDesktopShortcuts(
    std::vector<DesktopShortcut> shortcuts,
    std::function<void(const std::optional<DesktopTriggers> &)> bound) {
  // On X11 the grabs reach every window already.
  if (!waylandSession_) {
    bound(std::nullopt);
    return;
  }
  portal_.bind(
      std::move(shortcuts),
      [this](std::uint32_t identifier) {
        if (handler_)
          handler_(identifier);
      },
      [this, bound](const std::optional<DesktopTriggers> &keys) {
        notices_.shortcutsHeld(keys.has_value());
        bound(keys);
      });
}

} // namespace platform::linux_impl
