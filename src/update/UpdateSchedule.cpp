#include "update/UpdateSchedule.h"

namespace {
constexpr double kFirstDueCheckDelay = 30;
constexpr double kDueCheckInterval = 1800;
constexpr double kDueCheckTolerance = 120;
} // namespace

void UpdateSchedule::restart(platform::MainQueue &mainQueue, bool autoUpdate,
                             const std::shared_ptr<QuorinUpdater> &updater) {
  if (updateTimer) {
    updateTimer->invalidate();
    updateTimer.reset();
  }
  if (!autoUpdate)
    return;

  std::weak_ptr<QuorinUpdater> weakUpdater = updater;
  auto dueCheck = [weakUpdater] {
    if (auto updater = weakUpdater.lock())
      updater->checkIfDue();
  };
  mainQueue.after(kFirstDueCheckDelay, dueCheck);
  updateTimer =
      mainQueue.repeating(kDueCheckInterval, kDueCheckTolerance, dueCheck);
}
