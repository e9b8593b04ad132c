/*
 * Schedules a page reload after the web process ends, with a delay that doubles for each recent
 * end. Only one reload is pending at a time; an end during the wait is only logged. lastReloadAt_
 * marks each reload, so a page that then stays up settledAfter seconds resets the count.
 */
#include "shell/PageRecovery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

const char *describe(platform::WebProcessEnd reason) {
  switch (reason) {
  case platform::WebProcessEnd::crashed:
    return "crashed";
  case platform::WebProcessEnd::exceededMemoryLimit:
    return "exceeded its memory limit";
  case platform::WebProcessEnd::terminatedByApplication:
    return "was ended";
  }
  // Covers values outside the listed cases.
  return "ended";
}

} // namespace

std::shared_ptr<PageRecovery>
PageRecovery::create(Services services, std::function<void()> reload) {
  return std::shared_ptr<PageRecovery>(
      new PageRecovery(services, std::move(reload)));
}

void PageRecovery::webProcessEnded(platform::WebProcessEnd reason) {
  double now = services_.mainQueue.now();
  if (reloadPending_) {
    services_.log.line(std::string("[ZarvoRazod] The page's web process ") +
                       describe(reason) + "; a reload is already due");
    return;
  }
  // Resets only after a reload has actually run and the page stayed up at least settledAfter
  // seconds since.
  if (lastReloadAt_ && now - *lastReloadAt_ >= settledAfter)
    recentEnds_ = 0;
  // recentEnds_ 0, 1, 2 give 0.5, 1 and 2 s; 7 gives 64, capped to 60. The inner cap of 16 keeps
  // the exponent small.
  double delay =
      std::min(firstDelay * std::exp2(std::min(recentEnds_, 16)), longestDelay);
  ++recentEnds_;

  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", delay);
  services_.log.line(std::string("[ZarvoRazod] The page's web process ") +
                     describe(reason) + "; reloading the page in " + seconds +
                     " s");
  reloadPending_ = true;
  std::weak_ptr<PageRecovery> weak = weak_from_this();
  // The weak capture skips the reload once the recovery is gone. reloadPending_ is cleared first,
  // so an end during the reload schedules another.
  services_.mainQueue.after(delay, [weak] {
    auto self = weak.lock();
    if (!self)
      return;
    self->reloadPending_ = false;
    self->lastReloadAt_ = self->services_.mainQueue.now();
    self->reload_();
  });
}
