#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

LoopbackServer::LoopbackServer(
    std::function<std::string(const std::string &)> respond)
    : respond_(std::move(respond)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
  listen(listener_, 16);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::string LoopbackServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::serve() {
  std::vector<int> silent; // connections left unanswered on purpose
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 20) <= 0)
      continue;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    std::string head;
    char buffer[4096];
    // A connection opened ahead of a request may never send one: it is
    // given up when the server stops.
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
      pollfd readable{connection, POLLIN, 0};
      if (poll(&readable, 1, 20) <= 0)
        continue;
      ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0)
        break;
      head.append(buffer, static_cast<size_t>(got));
    }
    std::string reply = respond_(head);
    if (reply.empty()) {
      silent.push_back(connection);
      continue;
    }
    (void)!write(connection, reply.data(), reply.size());
    close(connection);
  }
  for (int connection : silent)
    close(connection);
}
