/*
 * Runs HTTP requests with libcurl on a background queue. configure applies the settings both paths
 * share and returns the header list, which must live until the transfer ends. send runs perform on
 * a worker, gathering the body in memory up to an optional cap, and hands the response to the
 * completion on the main queue. download runs performDownload on a worker, streaming the body into
 * a temporary file while updating the returned task's counts, and calls the completion on that
 * worker before deleting the file.
 */
#include "platform/linux/CurlHttp.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "platform/linux/TemporaryDirectory.h"

namespace platform::linux_impl {

namespace {

using Transfer = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

struct BodySink {
  std::string &body;
  std::optional<std::size_t> limit;
  bool tooLarge = false;
};

// Ends the transfer rather than let the body pass the cap: with a 100-byte cap and 90 held, a
// 20-byte piece is refused. Returning less than was given makes curl stop with a write error.
size_t appendBody(char *data, size_t size, size_t count, void *target) {
  auto *sink = static_cast<BodySink *>(target);
  std::size_t length = size * count;
  if (sink->limit && length > *sink->limit - sink->body.size()) {
    sink->tooLarge = true;
    return 0; // ends the transfer
  }
  sink->body.append(data, length);
  return length;
}

struct Destination {
  bool https = false;
  bool loopback = false;
};

// An unparsable URL gives neither HTTPS nor loopback.
Destination destinationOf(const std::string &url) {
  Destination destination;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(),
                                                            curl_url_cleanup);
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0))
    return destination;
  char *scheme = nullptr, *host = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
    destination.https = std::string_view(scheme) == "https";
  if (curl_url_get(parts.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view name(host);
    // Only these exact host names count as loopback.
    destination.loopback =
        name == "127.0.0.1" || name == "localhost" || name == "[::1]";
  }
  curl_free(scheme);
  curl_free(host);
  return destination;
}

// The settings every transfer shares: method, headers, redirects, the
// protocols allowed, the proxy, the body cap and the trusted CA file.
HeaderList configure(CURL *c, const HttpRequest &request, char *errorBuffer) {
  // Each header becomes one "Name: value" line.
  curl_slist *headers = nullptr;
  for (const auto &[name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // Servers may refuse a POST that does not say how long its body is.
  if (request.method != "GET" && request.method != "HEAD")
    headers = curl_slist_append(headers, "Content-Length: 0");
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD")
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Curl must not use signals, since transfers run on worker threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION,
                   request.followRedirects ? 1L : 0L);
  // At most ten redirects are followed.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  Destination destination = destinationOf(request.url);
  // What starts on HTTPS stays on HTTPS.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   destination.https ? "https" : "http,https");
  // The user's proxy settings apply to everything but this machine.
  if (destination.loopback)
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // An announced length over the cap ends the transfer before the body;
  // the write callbacks hold the cap when no length is announced.
  if (request.maxBodyBytes)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(*request.maxBodyBytes));
  // A build may trust exactly one CA file (QUORIN_CA_FILE) instead of the
  // system's certificates.
  if (constexpr const char *caFile = QUORIN_CA_FILE; *caFile) {
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile);
    // Clearing the folder leaves the file as the only source of CA certificates.
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char *>(nullptr));
  }
  return HeaderList(headers, curl_slist_free_all);
}

std::string describe(CURLcode code, const char *errorBuffer) {
  // Curl's own detail, when it wrote any, wins over the generic text for the code.
  return errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
}

std::optional<long> statusOf(CURL *c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Zero means no response arrived, which gives no status.
  return status > 0 ? std::optional<long>(status) : std::nullopt;
}

struct DownloadSink {
  CURL *transfer;
  int fd;
  CurlDownload *task;
  std::optional<std::size_t> limit;
  bool sawBody = false;
  bool tooLarge = false;
  bool noSpace = false;
};

size_t writeToFile(char *data, size_t size, size_t count, void *target) {
  auto *sink = static_cast<DownloadSink *>(target);
  size_t total = size * count;
  if (!sink->sawBody) {
    // The first piece of the final response's body: its headers are in.
    sink->sawBody = true;
    curl_off_t length = -1;
    curl_easy_getinfo(sink->transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                      &length);
    // An unknown length is stored as -1.
    sink->task->expected = length >= 0 ? length : -1;
  }
  // received counts only bytes already written, so the file never grows beyond the cap.
  if (sink->limit &&
      total > *sink->limit - std::size_t(sink->task->received.load())) {
    sink->tooLarge = true;
    return 0; // beyond the cap: ends the transfer
  }
  // write may take part of a piece; the loop writes the rest and retries EINTR.
  for (size_t written = 0; written < total;) {
    ssize_t n = write(sink->fd, data + written, total - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      sink->noSpace =
          n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
      return 0; // aborts the transfer with a write error
    }
    written += size_t(n);
  }
  // Counted only once the whole piece is in the file.
  sink->task->received += std::int64_t(total);
  return total;
}

} // namespace

CurlHttp::CurlHttp(BackgroundQueue &workers, MainQueue &mainQueue)
    : workers_(workers), mainQueue_(mainQueue) {
  // Paired with curl_global_cleanup in the destructor.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttp::~CurlHttp() { curl_global_cleanup(); }

HttpResponse CurlHttp::perform(const HttpRequest &request) {
  HttpResponse response;
  Transfer curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    response.error = "cannot create a transfer";
    return response;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL *c = curl.get();
  HeaderList headers = configure(c, request, errorBuffer);
  // A total time limit in milliseconds: 2.5 seconds become 2500.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::lround(request.timeout * 1000)));
  BodySink sink{response.body, request.maxBodyBytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CURLcode code = curl_easy_perform(c);
  response.bodyTooLarge = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
  if (code != CURLE_OK) {
    response.error = describe(code, errorBuffer);
    // A partial body is dropped on any failure; the status is read only on success.
    response.body.clear();
    return response;
  }
  response.status = statusOf(c);
  return response;
}

void CurlHttp::performDownload(
    const HttpRequest &request, CurlDownload &task,
    const std::function<void(DownloadResult)> &completion) {
  DownloadResult result;
  std::string path = temporaryDirectory() + "/quorin-download-XXXXXX";
  // mkostemp replaces the Xs in path and opens the new file with close-on-exec.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  Transfer curl(curl_easy_init(), curl_easy_cleanup);
  if (fd < 0 || !curl) {
    result.error = fd < 0 ? std::strerror(errno) : "cannot create a transfer";
    if (fd >= 0) {
      close(fd);
      unlink(path.c_str());
    }
    completion(std::move(result));
    return;
  }

  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL *c = curl.get();
  HeaderList headers = configure(c, request, errorBuffer);
  // A large body may take long; only a stalled transfer times out.
  long stallSeconds = std::max(1L, std::lround(request.timeout));
  // Rounded, at least one second: a 0.3 second timeout still allows one second, and going slower
  // than one byte a second for that long ends the transfer.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, stallSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  DownloadSink sink{c, fd, &task, request.maxBodyBytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CURLcode code = curl_easy_perform(c);
  // Closed before the result is judged, so delayed write errors count.
  bool closed = close(fd) == 0;
  // The last pieces may only fail to reach the disk when the file closes.
  int closeError = closed ? 0 : errno;
  result.noSpace = sink.noSpace || closeError == ENOSPC ||
                   closeError == EDQUOT || closeError == EFBIG;
  // An oversized body keeps its status for the caller.
  if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result.status = statusOf(c);
    result.bodyTooLarge = true;
    result.error = "the body is larger than expected";
  } else if (code != CURLE_OK || !closed) {
    result.error = code != CURLE_OK ? describe(code, errorBuffer)
                                    : std::string(std::strerror(closeError));
  } else {
    result.status = statusOf(c);
    result.file = path;
  }
  // The file exists only while the completion runs; it is deleted when the completion returns, so
  // the completion must use or move it first.
  completion(std::move(result));
  unlink(path.c_str());
}

void CurlHttp::send(HttpRequest request,
                    std::function<void(HttpResponse)> completion) {
  MainQueue *mainQueue = &mainQueue_;
  // The closure captures the queue's address and no this, so perform and performDownload are
  // called as static members.
  workers_.async([request = std::move(request),
                  completion = std::move(completion), mainQueue]() mutable {
    // The response sits in a shared pointer held by the main-queue closure and is moved out into
    // the completion.
    auto response = std::make_shared<HttpResponse>(perform(request));
    mainQueue->async([completion = std::move(completion), response] {
      completion(std::move(*response));
    });
  });
}

std::shared_ptr<DownloadTask>
CurlHttp::download(HttpRequest request,
                   std::function<void(DownloadResult)> completion) {
  // The task is shared with the worker, so its counts stay valid while either the caller or the
  // download holds it.
  auto task = std::make_shared<CurlDownload>();
  workers_.async([request = std::move(request),
                  completion = std::move(completion),
                  task] { performDownload(request, *task, completion); });
  // Returned at once; the download runs later on a worker.
  return task;
}

} // namespace platform::linux_impl
