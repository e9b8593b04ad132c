#include "server/ServerVerification.h"

#include "shell/AppDelegate.h"

namespace {
constexpr double kCheckTimeout = 0.6;
constexpr double kRetryDelay = 0.25;
} // namespace

void bootstrapHealthCheck(platform::Http &http,
                          const std::optional<std::string> &token,
                          std::function<void(bool)> completion) {
  platform::HttpRequest request;
  request.url = kBootstrapURL;
  request.timeout = kCheckTimeout;
  if (token && !token->empty())
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  http.send(std::move(request),
            [completion = std::move(completion)](platform::HttpResponse r) {
              completion(r.status && *r.status == 200);
            });
}

void AppDelegate::verifyOwnServer(int attempts,
                                  std::function<void()> completion) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  bootstrapHealthCheck(
      platform.http, launchAuthToken,
      [weak, attempts, completion = std::move(completion)](bool passed) {
        if (auto self = weak.lock())
          self->finishVerification(passed, attempts, completion);
      });
}

void AppDelegate::finishVerification(bool checkPassed, int attempts,
                                     std::function<void()> completion) {
  if (serverProcess) {
    // An answer only counts while the process this launch started runs.
    bool running = serverProcess->isRunning();
    if (checkPassed && running) {
      completion();
      return;
    }
    if (!checkPassed && running && attempts > 1) {
      // The retry keeps the controller alive until it has run.
      auto self = shared_from_this();
      platform.mainQueue.after(
          kRetryDelay, [self, attempts, completion = std::move(completion)] {
            self->verifyOwnServer(attempts - 1, completion);
          });
      return;
    }
  }
  failServerVerification();
}

void AppDelegate::failServerVerification() {
  if (serverProcess)
    serverProcess->terminate();
  serverProcess.reset();
  platform.application.activateIgnoringOtherApps();
  platform.alert.runModal(
      {"Quorin couldn’t start",
       "Another app is using Quorin’s local port (4789), or Quorin’s files "
       "are damaged. Quit other copies of Quorin and open it again.",
       "Quit Quorin"});
  platform.application.terminate();
}
