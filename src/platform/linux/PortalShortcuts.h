#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKeys.h"
#include "platform/Log.h"

namespace platform::linux_impl {

// Shortcuts kept by the desktop portal (org.freedesktop.portal.GlobalShortcuts
// of org.freedesktop.portal.Desktop on the session bus), which reach the
// application whatever window has the keyboard, Wayland ones included. The
// application names itself to the portal (its desktop-entry id), creates a
// session, binds the shortcuts in it once with the preferred keys as
// triggers, and reads back what the desktop made of them; each call answers
// through the Response signal of a Request object whose path the
// handle_token fixes in advance.
class PortalShortcuts {
public:
  PortalShortcuts(std::string applicationId, Log &log);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts &) = delete;
  PortalShortcuts &operator=(const PortalShortcuts &) = delete;

  // Binds `shortcuts`, once per run. `pressed` hears the identifier of each
  // activation; `bound` hears the keys in effect once bound and after each
  // change the user makes in the desktop's settings, or std::nullopt (once,
  // and last) when there is no portal with global shortcuts, the desktop
  // refuses them, or the portal goes away.
  void bind(std::vector<DesktopShortcut> shortcuts,
            std::function<void(std::uint32_t identifier)> pressed,
            std::function<void(const std::optional<DesktopTriggers> &)> bound);

  // `key` as freedesktop.org's shortcuts standard writes a trigger:
  // modifiers CTRL, ALT, SHIFT, LOGO, then the key's symbol name, joined by
  // "+" ("CTRL+SHIFT+g").
  static std::string trigger(const HotKey &key);

private:
  struct State;
  std::string applicationId_;
  Log &log_;
  std::shared_ptr<State> state_;
};

} // namespace platform::linux_impl
