#pragma once

#include "platform/Processes.h"

namespace platform::linux_impl {

// fork + exec (ChildExec). A spawned child gets PR_SET_PDEATHSIG, so it is
// killed when this process dies, however that happens. Spawn from the main
// thread: the death signal follows the thread that forked.
class PosixProcesses : public Processes {
public:
  int processIdentifier() override;
  std::vector<std::string> arguments() override;
  bool isRunning(int pid) override;
  SpawnResult spawn(const ProcessLaunch &launch) override;
  std::optional<std::string>
  startDetached(const ProcessLaunch &launch) override;
  // Reads the bundle's Info.plist for its executable's name.
  void openApplication(
      const std::string &bundlePath, const std::vector<std::string> &arguments,
      std::function<void(std::optional<std::string>)> completion) override;
};

// Asks every child of this process to end (the server, WebKit's helpers)
// and waits up to `seconds` for them, so that none is still at work once the
// application has gone. Call once the main loop has ended.
void endChildProcesses(double seconds);

} // namespace platform::linux_impl
