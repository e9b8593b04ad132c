#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The Node release server (release-server.mjs) as a child of the test, on
// 127.0.0.1 at an ephemeral port. It is stopped, by its process id, when
// this object goes away.
class ReleaseServer {
public:
  // `folder`: what the "folder" scenario publishes.
  explicit ReleaseServer(const std::string &scenario,
                         const std::string &folder = "");
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer &) = delete;
  ReleaseServer &operator=(const ReleaseServer &) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }
  // The next `count` request lines ("GET /path?query"), as far as they
  // arrive within a few seconds.
  std::vector<std::string> takeRequests(std::size_t count);

private:
  bool readLine(std::string &line);

  pid_t pid_ = -1;
  int input_ = -1;  // the server's standard input
  int output_ = -1; // its standard output
  std::string buffered_;
  int port_ = 0;
};
