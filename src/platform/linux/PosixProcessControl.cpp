/*
 * Answers process questions on Linux from /proc and POSIX calls: the own pid, the command-line
 * arguments without the program name, and whether a pid is alive and not a zombie. It also
 * launches programs detached. openApplication turns a bundle path into an executable path through
 * the bundle's Info.plist and hands it to startDetached. startDetached forks twice, so the
 * launched program is never this process's child. The exec vectors are built before the fork, and
 * an exec failure's errno comes back through a close-on-exec pipe.
 */
#include "platform/linux/PosixProcessControl.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/ChildExec.h"
#include "platform/linux/PlistBundle.h"
#include "platform/linux/PosixProcessInfo.h"

namespace platform::linux_impl {

int PosixProcessControl::processIdentifier() { return getpid(); }

std::vector<std::string> PosixProcessControl::arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  // cmdline ends each argument with a NUL, so "app\0-v\0x\0" splits into app, -v and x; the final
  // NUL moves start to the end and the loop stops.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // The first word is the program itself, so {app, -v, x} returns {-v, x}.
  if (!words.empty())
    words.erase(words.begin());
  return words;
}

bool PosixProcessControl::isRunning(int pid) {
  if (pid < 1 || kill(pid, 0) != 0)
    return false;
  // A process that has exited but was not reaped yet still answers kill.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold ')' or spaces, so the state letter is found
  // two characters past the last ')'. For "42 (a) Z 1" the ')' sits at index 5 and index 7 holds
  // 'Z', so the result is false. An unreadable or too short stat counts as running.
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ||
         stat[close + 2] != 'Z';
}

std::optional<std::string>
PosixProcessControl::startDetached(const ProcessLaunch &launch) {
  // Prepared before fork: after it only async-signal-safe calls are made.
  ExecVectors vectors(launch);
  const char *executable = launch.executable.c_str();
  const char *directory =
      launch.workingDirectory.empty() ? "/" : launch.workingDirectory.c_str();

  // The grandchild reports an exec failure's errno through this pipe; a
  // successful exec closes it empty.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return std::strerror(errno);
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return std::strerror(error);
  }
  if (child == 0) {
    // The middle process starts a new session and leaves at once, so the
    // program is adopted by init (or the nearest subreaper).
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    // The middle process exits 0 once the grandchild exists and 1 if the second fork failed; the
    // parent reads this status below.
    if (grandchild != 0)
      _exit(grandchild < 0 ? 1 : 0);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives fork and exec, so it is emptied for the new program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only stdin is redirected; stdout and stderr stay as inherited.
    int nullFd = open("/dev/null", O_RDONLY);
    if (nullFd >= 0) {
      dup2(nullFd, STDIN_FILENO);
      close(nullFd);
    }
    int error = 0;
    if (chdir(directory) != 0)
      error = errno;
    else {
      execve(executable, vectors.argv(), vectors.envp());
      error = errno;
    }
    reportExecError(report[1], error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  // Only the middle process is reaped here, and it exits at once; EINTR retries the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The read ends when every write end is closed, that is when the grandchild has exec'd or
  // exited.
  std::optional<int> childError = readExecError(report[0]);
  close(report[0]);
  if (childError)
    return std::strerror(*childError);
  // No errno from the pipe but a failed middle process means the second fork failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::string("cannot start a detached process");
  return std::nullopt;
}

void PosixProcessControl::openApplication(
    const std::string &bundlePath, const std::vector<std::string> &arguments,
    std::function<void(std::optional<std::string>)> completion) {
  auto info = readInfoPlist(bundlePath + "/Contents/Info.plist");
  auto name = info.find("CFBundleExecutable");
  // The name must be a single path component, so the executable stays inside Contents/MacOS.
  if (name == info.end() || name->second.empty() ||
      name->second.find('/') != std::string::npos) {
    completion("no executable named in " + bundlePath);
    return;
  }
  ProcessLaunch launch;
  launch.executable = bundlePath + "/Contents/MacOS/" + name->second;
  launch.arguments = arguments;
  launch.environment = PosixProcessInfo().environment();
  // completion runs before openApplication returns.
  completion(startDetached(launch));
}

} // namespace platform::linux_impl
