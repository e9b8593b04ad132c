#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  double timeout = 60;
};

struct HttpResponse {
  std::optional<long> status; // empty when no HTTP response arrived
  std::string body;
  std::string error; // transport error, when there was one
};

class Http {
public:
  virtual ~Http() = default;
  // Callable from any thread. Redirects are followed and nothing is cached;
  // the completion runs on the main queue.
  virtual void send(HttpRequest request,
                    std::function<void(HttpResponse)> completion) = 0;
};

} // namespace platform
