#include "platform/linux/PosixProcesses.h"

#include "platform/linux/ChildExec.h"
#include "platform/linux/PosixSockets.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace platform::linux_impl {

namespace {

class PosixChild : public ChildProcess {
public:
  // `reaped` is set when a waiting thread owns the child's exit instead.
  PosixChild(pid_t pid, std::shared_ptr<std::atomic<bool>> reaped)
      : pid_(pid), reaped_(std::move(reaped)) {}

  ~PosixChild() override {
    // Reap the child if it has already ended so no zombie is left behind.
    if (!exited_ && !reaped_)
      waitpid(pid_, nullptr, WNOHANG);
  }

  bool isRunning() override {
    if (reaped_)
      return !reaped_->load();
    if (exited_)
      return false;
    int status = 0;
    pid_t result = waitpid(pid_, &status, WNOHANG);
    if (result == pid_ || (result < 0 && errno == ECHILD))
      exited_ = true;
    return !exited_;
  }

  void terminate() override {
    if (isRunning())
      kill(pid_, SIGTERM);
  }

private:
  pid_t pid_;
  std::shared_ptr<std::atomic<bool>> reaped_;
  bool exited_ = false;
};

// Waits for the child on a thread of its own, then reports its end.
std::shared_ptr<std::atomic<bool>> watchExit(pid_t pid,
                                             std::function<void()> onExit) {
  auto reaped = std::make_shared<std::atomic<bool>>(false);
  std::thread([pid, reaped, onExit = std::move(onExit)] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped->store(true);
    onExit();
  }).detach();
  return reaped;
}

} // namespace

SpawnResult PosixProcesses::spawn(const ProcessLaunch &launch) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  ExecVectors vectors(launch);
  const char *executable = launch.executable.c_str();
  const char *directory = launch.workingDirectory.c_str();
  int passed = -1;
  if (launch.passedSocket) {
    auto *socket =
        dynamic_cast<PosixListeningSocket *>(launch.passedSocket.get());
    if (!socket)
      return {nullptr, "the socket to pass is not a descriptor"};
    passed = socket->descriptor();
  }
  constexpr int target = ProcessLaunch::passedSocketDescriptor;

  // The child reports an exec failure's errno through this pipe; a
  // successful exec closes it empty.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return {nullptr, std::strerror(errno)};

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return {nullptr, std::strerror(error)};
  }
  if (pid == 0) {
    close(report[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the death signal was armed.
    if (getppid() != parent)
      _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int reportTo = report[1];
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
    if (launch.privateFiles)
      umask(077);
    if (error == 0) {
      execve(executable, vectors.argv(), vectors.envp());
      error = errno;
    }
    reportExecError(reportTo, error);
    _exit(127);
  }

  close(report[1]);
  std::optional<int> childError = readExecError(report[0]);
  close(report[0]);
  if (childError) {
    waitpid(pid, nullptr, 0);
    return {nullptr, std::strerror(*childError)};
  }
  std::shared_ptr<std::atomic<bool>> reaped;
  if (launch.onExit)
    reaped = watchExit(pid, launch.onExit);
  return {std::make_shared<PosixChild>(pid, std::move(reaped)), {}};
}

namespace {

// The children of every thread of this process, from /proc.
std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks)
    return children;
  while (dirent *task = readdir(tasks)) {
    if (task->d_name[0] == '.')
      continue;
    std::string list =
        std::string("/proc/self/task/") + task->d_name + "/children";
    if (FILE *file = std::fopen(list.c_str(), "re")) {
      int pid;
      while (std::fscanf(file, "%d", &pid) == 1)
        children.push_back(pid);
      std::fclose(file);
    }
  }
  closedir(tasks);
  return children;
}

} // namespace

void endChildProcesses(double seconds) {
  for (pid_t child : childProcesses())
    kill(child, SIGTERM);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno == ECHILD)
      return; // all gone
    if (reaped > 0)
      continue;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (double(now.tv_sec - start.tv_sec) +
            double(now.tv_nsec - start.tv_nsec) / 1e9 >=
        seconds)
      return;
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

} // namespace platform::linux_impl
