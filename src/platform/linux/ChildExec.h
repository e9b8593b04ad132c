#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace platform::linux_impl {

// The argument and environment vectors for execve, made before fork: after
// it only async-signal-safe calls are allowed.
class ExecVectors {
public:
  explicit ExecVectors(const ProcessLaunch &launch);
  ExecVectors(const ExecVectors &) = delete;
  ExecVectors &operator=(const ExecVectors &) = delete;

  char *const *argv() { return argv_.data(); }
  char *const *envp() { return envp_.data(); }

private:
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  std::vector<char *> argv_;
  std::vector<char *> envp_;
};

// A forked child writes why its exec failed into a close-on-exec pipe; a
// successful exec closes the pipe empty.
// In the child: reports `error` (async-signal-safe).
void reportExecError(int fd, int error);
// In the parent: the child's errno when its exec failed, else nothing.
std::optional<int> readExecError(int fd);

} // namespace platform::linux_impl
