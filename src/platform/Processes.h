#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Sockets.h"

namespace platform {

class ChildProcess {
public:
  virtual ~ChildProcess() = default;
  virtual bool isRunning() = 0;
  // Asks the process to end (SIGTERM); does not wait.
  virtual void terminate() = 0;
};

struct ProcessLaunch {
  std::string executable;
  std::vector<std::string> arguments; // without the executable itself
  std::string workingDirectory;       // "/" when empty
  std::map<std::string, std::string> environment; // exactly what the child gets
  // When set, called once after the process has ended, on a thread of its
  // own.
  std::function<void()> onExit = {};
  // When set, the child finds this socket open as descriptor
  // `passedSocketDescriptor`; the parent keeps its own.
  std::shared_ptr<ListeningSocket> passedSocket = {};
  // When true, what the child creates is private to the user (umask 077).
  bool privateFiles = false;

  static constexpr int passedSocketDescriptor = 3;
};

struct SpawnResult {
  std::shared_ptr<ChildProcess> process; // empty when the launch failed
  std::string error;                     // why it failed
};

// This process, the programs it starts, and other processes.
class Processes {
public:
  virtual ~Processes() = default;
  virtual int processIdentifier() = 0;
  // The command-line arguments after the program's own name.
  virtual std::vector<std::string> arguments() = 0;
  // True while process `pid` exists and has not exited. Callable from any
  // thread.
  virtual bool isRunning(int pid) = 0;
  // Starts a child. Standard streams are inherited. The child is also ended
  // when this process dies.
  virtual SpawnResult spawn(const ProcessLaunch &launch) = 0;
  // Starts a program in a session of its own that is neither waited for nor
  // ended with this process (`onExit` and `passedSocket` are not used).
  // Nothing, or why it could not start.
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
