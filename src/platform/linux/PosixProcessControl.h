/*
 * Declares the Linux ProcessControl: the own pid and arguments, liveness by pid, detached
 * launches, and opening an application bundle with a completion callback.
 */
#pragma once

#include "platform/ProcessControl.h"

namespace platform::linux_impl {

class PosixProcessControl : public ProcessControl {
public:
  int processIdentifier() override;
  std::vector<std::string> arguments() override;
  bool isRunning(int pid) override;
  std::optional<std::string>
  startDetached(const ProcessLaunch &launch) override;
  void openApplication(
      const std::string &bundlePath, const std::vector<std::string> &arguments,
      std::function<void(std::optional<std::string>)> completion) override;
};

} // namespace platform::linux_impl
