#pragma once

#include <functional>
#include <map>
#include <memory>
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
  std::string workingDirectory;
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

class Processes {
public:
  virtual ~Processes() = default;
  // Standard streams are inherited. The child is also ended when this
  // process dies.
  virtual SpawnResult spawn(const ProcessLaunch &launch) = 0;
};

} // namespace platform
