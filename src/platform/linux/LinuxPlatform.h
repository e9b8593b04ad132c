#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace platform::linux_impl {

// Owns the real implementation of every platform service.
class LinuxPlatform {
public:
  // Fails with a message when there is no display or no bundle.
  static std::unique_ptr<LinuxPlatform> create(std::string &error);
  ~LinuxPlatform();

  Platform &platform();
  // What the process should exit with once the application has run.
  int exitStatus() const;
  // Runs `action` ("toggle") once the application has launched.
  void setLaunchAction(const std::string &action);

private:
  struct Services;
  explicit LinuxPlatform(std::unique_ptr<Services> services);
  std::unique_ptr<Services> services_;
};

} // namespace platform::linux_impl
