#include "platform/linux/PosixSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::linux_impl {

namespace {
constexpr int kBacklog = 511; // what Node asks for on its own
} // namespace

PosixListeningSocket::~PosixListeningSocket() { close(fd_); }

ListenResult PosixSockets::listenOnLoopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return {nullptr, std::strerror(errno)};
  // Lets a new copy start while an old copy's connections linger in
  // TIME_WAIT. It never lets two sockets listen on the port at once; and
  // without SO_REUSEPORT no other socket can share it.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd, kBacklog) != 0) {
    int error = errno;
    close(fd);
    return {nullptr, std::strerror(error)};
  }
  return {std::make_shared<PosixListeningSocket>(fd), {}};
}

} // namespace platform::linux_impl
