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

  // Started from a Wayland session: runs through XWayland.
  void waylandSession();
  // The X server lacks XInput 2, so no pointer events of other windows.
  void noXInput2();

private:
  void show(const std::string &key, const std::string &summary,
            const std::string &body);

  Log &log_;
  std::set<std::string> shown_;
};

} // namespace platform::linux_impl
