#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/WebView.h"

// Brings the page back after the process running it ended (a crash, an
// out-of-memory kill): logs why and loads the page again. When it ends again
// soon after a reload the next reload waits twice as long, so a page that
// keeps crashing is not reloaded in a loop. Main thread only.
class PageRecovery : public std::enable_shared_from_this<PageRecovery> {
public:
  static constexpr double firstDelay = 0.5;
  static constexpr double longestDelay = 60;
  // A page that has run this long since its reload starts afresh.
  static constexpr double settledAfter = 60;

  struct Services {
    platform::MainQueue &mainQueue;
    platform::Log &log;
  };

  static std::shared_ptr<PageRecovery> create(Services services,
                                              std::function<void()> reload);

  void webProcessEnded(platform::WebProcessEnd reason);

private:
  PageRecovery(Services services, std::function<void()> reload)
      : services_(services), reload_(std::move(reload)) {}

  Services services_;
  std::function<void()> reload_;
  bool reloadPending_ = false;
  int recentEnds_ = 0; // since the page last settled
  std::optional<double> lastReloadAt_;
};
