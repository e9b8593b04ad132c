#include "platform/linux/ChildExec.h"

#include <cerrno>
#include <unistd.h>

namespace platform::linux_impl {

namespace {

std::vector<char *> pointersTo(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (auto &s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

} // namespace

ExecVectors::ExecVectors(const ProcessLaunch &launch)
    : arguments_{launch.executable} {
  arguments_.insert(arguments_.end(), launch.arguments.begin(),
                    launch.arguments.end());
  for (const auto &[name, value] : launch.environment)
    environment_.push_back(name + "=" + value);
  argv_ = pointersTo(arguments_);
  envp_ = pointersTo(environment_);
}

void reportExecError(int fd, int error) {
  while (write(fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
}

std::optional<int> readExecError(int fd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(fd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == sizeof error)
    return error;
  return std::nullopt;
}

} // namespace platform::linux_impl
