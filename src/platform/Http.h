#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // Off for requests that carry a credential: a redirect then ends the
  // request with its own status instead of taking the credential elsewhere.
  bool followRedirects = true;
  // The transfer ends, as an error (with `bodyTooLarge` set on a response),
  // once the body would grow beyond this many bytes.
  std::optional<std::size_t> maxBodyBytes = std::nullopt;
};

struct HttpResponse {
  std::optional<long> status; // empty when no HTTP response arrived
  std::string body;
  std::string error; // transport error, when there was one
  bool bodyTooLarge = false;
};

// A download under way. Its counts may be read from any thread.
class DownloadTask {
public:
  virtual ~DownloadTask() = default;
  // Bytes of the final response's body received so far.
  virtual std::int64_t countOfBytesReceived() const = 0;
  // The body's length announced by the final response; -1 while unknown.
  virtual std::int64_t countOfBytesExpectedToReceive() const = 0;
};

struct DownloadResult {
  std::optional<long> status; // empty when no HTTP response arrived
  // The body, in a file in the user's temporary directory. The file is
  // removed once the completion returns unless the completion moved it.
  // Empty when the transfer failed.
  std::optional<std::string> file;
  std::string error; // transport error, when there was one
  // The transfer was ended because the body, as announced or as it grew,
  // would exceed the request's `maxBodyBytes`.
  bool bodyTooLarge = false;
  // The body could not be written: the disk (or the user's quota) is full.
  bool noSpace = false;
};

class Http {
public:
  virtual ~Http() = default;
  // Callable from any thread. Redirects are followed unless the request
  // says otherwise, and from https only to https; nothing is cached;
  // requests to this machine never go through a proxy; a request other than
  // GET and HEAD is sent with an empty body. The completion runs on the main
  // queue.
  virtual void send(HttpRequest request,
                    std::function<void(HttpResponse)> completion) = 0;
  // Streams the body of a GET to a file, so memory does not grow with its
  // size. The request's timeout bounds how long the transfer may stall. The
  // completion runs off the main thread; the task lives until it returned.
  virtual std::shared_ptr<DownloadTask>
  download(HttpRequest request,
           std::function<void(DownloadResult)> completion) = 0;
};

} // namespace platform
