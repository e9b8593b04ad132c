#pragma once

#include "platform/Sockets.h"

namespace platform::linux_impl {

// A listening descriptor, close-on-exec: only a child that is passed it
// explicitly (PosixProcesses) inherits it.
class PosixListeningSocket : public ListeningSocket {
public:
  explicit PosixListeningSocket(int fd) : fd_(fd) {}
  ~PosixListeningSocket() override;
  PosixListeningSocket(const PosixListeningSocket &) = delete;
  PosixListeningSocket &operator=(const PosixListeningSocket &) = delete;

  int descriptor() const { return fd_; }

private:
  int fd_;
};

class PosixSockets : public Sockets {
public:
  ListenResult listenOnLoopback(std::uint16_t port) override;
};

} // namespace platform::linux_impl
