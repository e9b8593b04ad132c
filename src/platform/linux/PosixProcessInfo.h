#pragma once

#include "platform/ProcessInfo.h"

namespace platform::linux_impl {

class PosixProcessInfo : public ProcessInfo {
public:
  std::map<std::string, std::string> environment() override;
  std::string homeDirectory() override;
  // XDG_DOWNLOAD_DIR of the user's user-dirs.dirs (XdgDirectories.cpp).
  std::optional<std::string> downloadsDirectory() override;
};

} // namespace platform::linux_impl
