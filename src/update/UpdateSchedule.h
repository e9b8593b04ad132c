#pragma once

#include <memory>

#include "platform/Platform.h"
#include "update/QuorinUpdater.h"

// The automatic update checks: 30 s after they start, then every 1800 s,
// each a due check of the updater.
class UpdateSchedule {
public:
  // Stops any earlier schedule, then starts a new one when `autoUpdate`.
  void restart(platform::MainQueue &mainQueue, bool autoUpdate,
               const std::shared_ptr<QuorinUpdater> &updater);

  std::shared_ptr<platform::Timer> updateTimer;
};
