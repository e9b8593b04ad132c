#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace platform {

// This process, other processes, and programs that outlive this one.
class ProcessControl {
public:
  virtual ~ProcessControl() = default;
  virtual int processIdentifier() = 0;
  // The command-line arguments after the program's own name.
  virtual std::vector<std::string> arguments() = 0;
  // True while process `pid` exists and has not exited. Callable from any
  // thread.
  virtual bool isRunning(int pid) = 0;
  // Starts a program in a session of its own that is neither waited for nor
  // ended with this process. Nothing, or why it could not start.
  virtual std::optional<std::string>
  startDetached(const ProcessLaunch &launch) = 0;
  // Starts the application bundle at `bundlePath` as a new instance with
  // `arguments`, detached like startDetached, without raising it. The
  // completion, on any thread, gets nothing or the failure's description.
  virtual void openApplication(
      const std::string &bundlePath, const std::vector<std::string> &arguments,
      std::function<void(std::optional<std::string>)> completion) = 0;
};

} // namespace platform
