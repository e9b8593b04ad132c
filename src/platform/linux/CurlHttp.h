#pragma once

#include <atomic>

#include "platform/Http.h"
#include "platform/MainQueue.h"

namespace platform::linux_impl {

// The byte counts of one download, written by the transfer's thread.
class CurlDownload : public DownloadTask {
public:
  std::int64_t countOfBytesReceived() const override { return received; }
  std::int64_t countOfBytesExpectedToReceive() const override {
    return expected;
  }

  std::atomic<std::int64_t> received{0};
  std::atomic<std::int64_t> expected{-1};
};

// libcurl transfers on worker threads; results go back to the main queue.
class CurlHttp : public Http {
public:
  CurlHttp(BackgroundQueue &workers, MainQueue &mainQueue);
  ~CurlHttp() override;

  void send(HttpRequest request,
            std::function<void(HttpResponse)> completion) override;
  std::shared_ptr<DownloadTask>
  download(HttpRequest request,
           std::function<void(DownloadResult)> completion) override;

  // Runs one transfer on the calling thread.
  static HttpResponse perform(const HttpRequest &request);
  // Runs one download on the calling thread into a new file in the user's
  // temporary directory, hands the result to `completion` and then removes
  // the file unless the completion moved it away.
  static void
  performDownload(const HttpRequest &request, CurlDownload &task,
                  const std::function<void(DownloadResult)> &completion);

private:
  BackgroundQueue &workers_;
  MainQueue &mainQueue_;
};

} // namespace platform::linux_impl
