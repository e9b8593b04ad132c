#include "platform/linux/ChildExec.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::linux_impl {

namespace {

std::vector<char *> pointersTo(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (auto &s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The argument and environment vectors for execve, made before fork: after
// it only async-signal-safe calls are allowed.
class ExecVectors {
public:
  explicit ExecVectors(const ProcessLaunch &launch)
      : arguments_{launch.executable} {
    arguments_.insert(arguments_.end(), launch.arguments.begin(),
                      launch.arguments.end());
    for (const auto &[name, value] : launch.environment)
      environment_.push_back(name + "=" + value);
    argv_ = pointersTo(arguments_);
    envp_ = pointersTo(environment_);
  }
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

// The child writes why its exec failed into a close-on-exec pipe; a
// successful exec closes the pipe empty.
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

// In the forked child, which only makes async-signal-safe calls: sets the
// process up and executes the program; never returns.
[[noreturn]] void becomeProgram(ExecVectors &vectors, const char *executable,
                                const char *directory, ChildLifetime lifetime,
                                pid_t parent, int passed, bool privateFiles,
                                int reportTo) {
  if (lifetime == ChildLifetime::detached) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0)
      _exit(grandchild < 0 ? 1 : 0);
    int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0) {
      dup2(nullFd, STDIN_FILENO);
      close(nullFd);
    }
  } else {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the death signal was armed.
    if (getppid() != parent)
      _exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  constexpr int target = ProcessLaunch::passedSocketDescriptor;
  int error = 0;
  if (passed >= 0 && reportTo == target) {
    // The report pipe must not sit where the socket goes.
    int moved = fcntl(target, F_DUPFD_CLOEXEC, target + 1);
    if (moved < 0)
      error = errno;
    else
      reportTo = moved;
  }
  if (passed >= 0 && error == 0) {
    // dup2 leaves the copy open across exec; a socket that already is the
    // target only needs its close-on-exec flag cleared.
    bool placed = passed == target ? fcntl(target, F_SETFD, 0) == 0
                                   : dup2(passed, target) == target;
    if (!placed)
      error = errno;
  }
  // Descriptors the parent left inheritable (a library's pipe or socket)
  // are not the child's: all but the passed socket close at exec.
  if (error == 0)
    close_range(passed >= 0 ? target + 1 : 3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (error == 0 && chdir(directory) != 0)
    error = errno;
  if (privateFiles)
    umask(077);
  if (error == 0) {
    execve(executable, vectors.argv(), vectors.envp());
    error = errno;
  }
  reportExecError(reportTo, error);
  _exit(127);
}

} // namespace

ChildStart startChild(const ProcessLaunch &launch, ChildLifetime lifetime,
                      int passedDescriptor) {
  // Everything the child needs is prepared before fork.
  ExecVectors vectors(launch);
  const char *executable = launch.executable.c_str();
  const char *directory =
      launch.workingDirectory.empty() ? "/" : launch.workingDirectory.c_str();

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return {-1, std::strerror(errno)};
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return {-1, std::strerror(error)};
  }
  if (pid == 0) {
    close(report[0]);
    becomeProgram(vectors, executable, directory, lifetime, parent,
                  passedDescriptor, launch.privateFiles, report[1]);
  }
  close(report[1]);
  // Returns once the program's exec closed the pipe or reported a failure.
  std::optional<int> childError = readExecError(report[0]);
  close(report[0]);
  bool detached = lifetime == ChildLifetime::detached;
  int status = 0;
  if (detached || childError)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  if (childError)
    return {-1, std::strerror(*childError)};
  if (detached && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
    return {-1, "cannot start a detached process"};
  return {detached ? 0 : pid, {}};
}

} // namespace platform::linux_impl
