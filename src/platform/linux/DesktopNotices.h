#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/Log.h"

namespace platform::linux_impl {

// Tells the user, once per run each, what this desktop keeps the
// application from doing: a line on standard error and the system log, and
// a desktop notification where a notification service runs.
class DesktopNotices {
public:
  explicit DesktopNotices(Log &log) : log_(log) {}

  // The command line that toggles the panel, which the Wayland notice
  // offers for the desktop's own shortcuts.
  void setToggleCommand(std::string command) {
    toggleCommand_ = std::move(command);
  }
  // Started from a Wayland session: runs through XWayland. Told once it is
  // known how the shortcuts are held (shortcutsHeld).
  void waylandSession();
  // The toggle and voice-call shortcuts are kept by the desktop, which
  // reaches every window, or held through X grabs.
  void shortcutsHeld(bool byDesktop);
  // The X server lacks XInput 2, so no pointer events of other windows.
  void noXInput2();

  // Every time: the line and the notification.
  void notify(const std::string &summary, const std::string &body);

private:
  void show(const std::string &key, const std::string &summary,
            const std::string &body);
  void showWaylandNotice();

  Log &log_;
  std::set<std::string> shown_;
  std::string toggleCommand_;
  bool waylandSession_ = false;
  std::optional<bool> shortcutsByDesktop_;
};

} // namespace platform::linux_impl
