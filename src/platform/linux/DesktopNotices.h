#pragma once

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
  // Started from a Wayland session: runs through XWayland.
  void waylandSession();
  // The X server lacks XInput 2, so no pointer events of other windows.
  void noXInput2();

  // Every time: the line and the notification.
  void notify(const std::string &summary, const std::string &body);

private:
  void show(const std::string &key, const std::string &summary,
            const std::string &body);

  Log &log_;
  std::set<std::string> shown_;
  std::string toggleCommand_;
};

} // namespace platform::linux_impl
