#pragma once

#include "platform/linux/DesktopNotices.h"
#include "platform/linux/PortalShortcuts.h"
#include "platform/linux/XGrabHotKeys.h"

namespace platform::linux_impl {

// The hot keys of a Linux desktop session. Keys are grabbed from the X
// server; in a Wayland session, where those grabs see keys only while an
// X11 window has the focus, the shortcuts the desktop is to keep go to the
// desktop portal's global shortcuts. Once it is known which holds them, the
// Wayland notice says so.
class LinuxHotKeys : public XGrabHotKeys {
public:
  LinuxHotKeys(bool waylandSession, std::string applicationId, Log &log,
               DesktopNotices &notices)
      : XGrabHotKeys(log), waylandSession_(waylandSession), notices_(notices),
        portal_(std::move(applicationId), log) {}

  void setHandler(std::function<void(std::uint32_t)> handler) override;
  void bindDesktopShortcuts(
      std::vector<DesktopShortcut> shortcuts,
      std::function<void(const std::optional<DesktopTriggers> &)> bound)
      override;

private:
  bool waylandSession_;
  DesktopNotices &notices_;
  PortalShortcuts portal_;
  std::function<void(std::uint32_t)> handler_;
};

} // namespace platform::linux_impl
