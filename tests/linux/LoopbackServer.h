#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A one-thread HTTP/1.1 peer on an ephemeral loopback port. `respond` gets
// the request head and returns the raw reply; an empty reply means "keep the
// connection open and never answer".
class LoopbackServer {
public:
  explicit LoopbackServer(
      std::function<std::string(const std::string &)> respond);
  ~LoopbackServer();

  int port() const { return port_; }
  std::string url(const std::string &path) const;

private:
  void serve();

  std::function<std::string(const std::string &)> respond_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
