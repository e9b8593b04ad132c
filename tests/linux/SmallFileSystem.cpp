/*
 * Forks a child that enters user and mount namespaces of its own, mounts a size-limited tmpfs over
 * the given folder and runs the body there. The child sends its outcome text back through a pipe.
 * The parent reads until end of file, reaps the child and appends a note unless the child exited
 * with status 0.
 */
#include "SmallFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  return close(fd) == 0 && written;
}

// Becomes the same user in a namespace of its own, where it may mount.
std::string enterNamespaces() {
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return std::string("no user namespace: ") + std::strerror(errno);
  // setgroups must be denied before an unprivileged process may write gid_map. Each map sends the
  // one outer id to the same id inside, so files keep their owner.
  if (!writeProcFile("/proc/self/setgroups", "deny") ||
      !writeProcFile("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !writeProcFile("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1"))
    return std::string("no user mapping: ") + std::strerror(errno);
  return "";
}

} // namespace

std::string onSmallFileSystem(const std::string &mountPoint, std::size_t bytes,
                              const std::function<std::string()> &body) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return "no pipe";
  pid_t child = fork();
  if (child < 0)
    return "no fork";
  if (child == 0) {
    close(report[0]);
    std::string outcome = enterNamespaces();
    if (outcome.empty() &&
        mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              ("size=" + std::to_string(bytes) + ",mode=0700").c_str()) != 0)
      outcome = std::string("no tmpfs: ") + std::strerror(errno);
    if (outcome.empty())
      outcome = body();
    (void)!write(report[1], outcome.data(), outcome.size());
    // _exit skips exit handlers and the buffered output copied from the parent at fork.
    _exit(0);
  }
  // The parent must close its own write end, or the read loop would never reach end of file.
  close(report[1]);
  std::string outcome;
  char buffer[4096];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    outcome.append(buffer, std::size_t(got));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    outcome += " (the child ended abnormally)";
  return outcome;
}
