#pragma once

#include "platform/Log.h"
#include "platform/Workspace.h"

namespace platform::linux_impl {

// Opening addresses, applications and folders through GIO; selected files
// are shown over D-Bus with org.freedesktop.FileManager1. Main thread only.
class GioWorkspace : public Workspace {
public:
  explicit GioWorkspace(Log &log) : log_(log) {}

  bool openURL(const std::string &url) override;
  bool openApplication(const std::string &application) override;
  void revealFiles(const std::vector<std::string> &paths) override;

private:
  Log &log_;
};

} // namespace platform::linux_impl
