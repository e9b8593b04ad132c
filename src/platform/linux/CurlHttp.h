#pragma once

#include "platform/Http.h"
#include "platform/MainQueue.h"

namespace platform::linux_impl {

// libcurl transfers on worker threads; results go back to the main queue.
class CurlHttp : public Http {
public:
  CurlHttp(BackgroundQueue &workers, MainQueue &mainQueue);
  ~CurlHttp() override;

  void send(HttpRequest request,
            std::function<void(HttpResponse)> completion) override;

  // Runs one transfer on the calling thread.
  static HttpResponse perform(const HttpRequest &request);

private:
  BackgroundQueue &workers_;
  MainQueue &mainQueue_;
};

} // namespace platform::linux_impl
