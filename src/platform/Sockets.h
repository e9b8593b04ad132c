#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A listening TCP socket this process holds; it closes when the last owner
// lets it go. Children can be given it (ProcessLaunch::passedSocket).
class ListeningSocket {
public:
  virtual ~ListeningSocket() = default;
};

struct ListenResult {
  std::shared_ptr<ListeningSocket> socket; // empty when it failed
  std::string error;                       // why it failed
};

class Sockets {
public:
  virtual ~Sockets() = default;
  // Binds 127.0.0.1:`port` and listens. Fails when anything else holds the
  // port.
  virtual ListenResult listenOnLoopback(std::uint16_t port) = 0;
};

} // namespace platform
