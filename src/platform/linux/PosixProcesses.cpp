#include "platform/linux/PosixProcesses.h"

#include "platform/linux/ChildExec.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/PosixProcessInfo.h"
#include "platform/linux/PosixSockets.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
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

int PosixProcesses::processIdentifier() { return getpid(); }

std::vector<std::string> PosixProcesses::arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!words.empty())
    words.erase(words.begin());
  return words;
}

bool PosixProcesses::isRunning(int pid) {
  if (pid < 1 || kill(pid, 0) != 0)
    return false;
  // A process that has exited but was not reaped yet still answers kill.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ||
         stat[close + 2] != 'Z';
}

SpawnResult PosixProcesses::spawn(const ProcessLaunch &launch) {
  int passed = -1;
  if (launch.passedSocket) {
    auto *socket =
        dynamic_cast<PosixListeningSocket *>(launch.passedSocket.get());
    if (!socket)
      return {nullptr, "the socket to pass is not a descriptor"};
    passed = socket->descriptor();
  }
  ChildStart started =
      startChild(launch, ChildLifetime::endsWithThisProcess, passed);
  if (!started.error.empty())
    return {nullptr, started.error};
  std::shared_ptr<std::atomic<bool>> reaped;
  if (launch.onExit)
    reaped = watchExit(started.pid, launch.onExit);
  return {std::make_shared<PosixChild>(started.pid, std::move(reaped)), {}};
}

std::optional<std::string>
PosixProcesses::startDetached(const ProcessLaunch &launch) {
  ChildStart started = startChild(launch, ChildLifetime::detached);
  if (!started.error.empty())
    return started.error;
  return std::nullopt;
}

void PosixProcesses::openApplication(
    const std::string &bundlePath, const std::vector<std::string> &arguments,
    std::function<void(std::optional<std::string>)> completion) {
  auto info = readInfoPlist(bundlePath + "/Contents/Info.plist");
  auto name = info.find("CFBundleExecutable");
  if (name == info.end() || name->second.empty() ||
      name->second.find('/') != std::string::npos) {
    completion("no executable named in " + bundlePath);
    return;
  }
  ProcessLaunch launch;
  launch.executable = bundlePath + "/Contents/MacOS/" + name->second;
  launch.arguments = arguments;
  launch.environment = PosixProcessInfo().environment();
  completion(startDetached(launch));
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
