#pragma once

#include <string>
#include <sys/types.h>

// A private Xvfb for this test process: it picks a free display number
// itself (-displayfd), and DISPLAY names it for this process and its
// children. Stopped at destruction.
class XvfbServer {
public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer &) = delete;
  XvfbServer &operator=(const XvfbServer &) = delete;

  bool running() const { return !display_.empty(); }
  const std::string &display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};
