#include "platform/linux/CurlHttp.h"

#include <cmath>
#include <curl/curl.h>
#include <memory>

namespace platform::linux_impl {

namespace {

size_t appendBody(char *data, size_t size, size_t count, void *target) {
  static_cast<std::string *>(target)->append(data, size * count);
  return size * count;
}

} // namespace

CurlHttp::CurlHttp(BackgroundQueue &workers, MainQueue &mainQueue)
    : workers_(workers), mainQueue_(mainQueue) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttp::~CurlHttp() { curl_global_cleanup(); }

HttpResponse CurlHttp::perform(const HttpRequest &request) {
  HttpResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           curl_easy_cleanup);
  if (!curl) {
    response.error = "cannot create a transfer";
    return response;
  }
  curl_slist *headers = nullptr;
  for (const auto &[name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());

  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD")
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::lround(request.timeout * 1000)));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // A build may trust exactly one CA file (QUORIN_CA_FILE) instead of the
  // system's certificates.
  if (constexpr const char *caFile = QUORIN_CA_FILE; *caFile) {
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char *>(nullptr));
  }

  CURLcode code = curl_easy_perform(c);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    response.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    response.body.clear();
    return response;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status > 0)
    response.status = status;
  return response;
}

void CurlHttp::send(HttpRequest request,
                    std::function<void(HttpResponse)> completion) {
  MainQueue *mainQueue = &mainQueue_;
  workers_.async([request = std::move(request),
                  completion = std::move(completion), mainQueue]() mutable {
    auto response = std::make_shared<HttpResponse>(perform(request));
    mainQueue->async([completion = std::move(completion), response] {
      completion(std::move(*response));
    });
  });
}

} // namespace platform::linux_impl
