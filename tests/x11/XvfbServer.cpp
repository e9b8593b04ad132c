#include "XvfbServer.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer() {
  int report[2];
  if (pipe(report) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    close(report[0]);
    // Xvfb reports every display number it finds taken on its way.
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    std::string fd = std::to_string(report[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
           "1280x800x24", "-nolisten", "tcp", "-noreset", nullptr);
    _exit(127);
  }
  close(report[1]);
  // Xvfb writes the display number and a line break once it accepts
  // connections.
  std::string number;
  pollfd wait{report[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
    char buffer[16];
    ssize_t got = read(report[0], buffer, sizeof buffer);
    if (got <= 0)
      break;
    number.append(buffer, got);
  }
  close(report[0]);
  if (auto end = number.find('\n'); end != std::string::npos && end > 0) {
    display_ = ":" + number.substr(0, end);
    setenv("DISPLAY", display_.c_str(), 1);
  }
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}
