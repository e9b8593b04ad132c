#include "DesktopSession.h"

#include <csignal>
#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts `argv` with its standard output on a pipe and reads its first
// line, waiting at most ten seconds; the child keeps running, and the pipe
// stays open (in `out`) so that later output cannot end it with SIGPIPE.
bool spawnAndReadLine(std::vector<std::string> argv, pid_t &pid, int &out,
                      std::string &line, std::string &error) {
  std::vector<char *> args;
  for (auto &arg : argv)
    args.push_back(arg.data());
  args.push_back(nullptr);
  GError *spawnError = nullptr;
  GPid child = 0;
  if (!g_spawn_async_with_pipes(
          nullptr, args.data(), nullptr,
          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                      G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &child, nullptr, &out, nullptr, &spawnError)) {
    error = argv[0] + ": " + spawnError->message;
    g_error_free(spawnError);
    return false;
  }
  pid = child;
  gint64 deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
  std::string read;
  while (read.find('\n') == std::string::npos &&
         g_get_monotonic_time() < deadline) {
    GPollFD poll{out, G_IO_IN, 0};
    if (g_poll(&poll, 1, 100) <= 0)
      continue;
    char buffer[256];
    ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n <= 0)
      break;
    read.append(buffer, static_cast<std::size_t>(n));
  }
  auto newline = read.find('\n');
  if (newline == std::string::npos) {
    error = argv[0] + " did not start";
    return false;
  }
  line = read.substr(0, newline);
  return true;
}

void stop(pid_t &pid, int &out) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (out >= 0)
    close(out);
  pid = -1;
  out = -1;
}

} // namespace

bool DesktopSession::start(std::string &error) {
  std::string number;
  // Xvfb picks a free display itself and names it on the given descriptor.
  if (!spawnAndReadLine({"Xvfb", "-displayfd", "1", "-screen", "0",
                         "1280x800x24", "-nolisten", "tcp"},
                        xServer_, xServerOutput_, number, error))
    return false;
  display_ = ":" + number;
  if (!spawnAndReadLine({"dbus-daemon", "--session", "--nofork",
                         "--address=unix:dir=/tmp", "--print-address=1"},
                        bus_, busOutput_, busAddress_, error))
    return false;
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  // Nothing may be started on the tests' behalf outside this session.
  setenv("NO_AT_BRIDGE", "1", 1);
  return true;
}

DesktopSession::~DesktopSession() {
  stop(bus_, busOutput_);
  stop(xServer_, xServerOutput_);
}

DesktopSession &desktopSession() {
  static DesktopSession session;
  return session;
}

namespace {

class DesktopEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    std::string error;
    if (!desktopSession().start(error))
      GTEST_FAIL() << "cannot start the test desktop: " << error;
  }
};

[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

} // namespace
