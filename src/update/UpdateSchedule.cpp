#include "bridge/SettingDefaults.h"
#include "shell/AppDelegate.h"
#include "update/QuorinUpdater.h"

namespace {
constexpr double kFirstDueCheckDelay = 30;
constexpr double kDueCheckInterval = 1800;
constexpr double kDueCheckTolerance = 120;
} // namespace

void AppDelegate::startUpdateChecks() {
  QuorinUpdater &updater = QuorinUpdater::shared();
  updater.attach(platform);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  updater.onChange = [weak](const nlohmann::json &state) {
    if (auto self = weak.lock())
      self->sendCommandToWeb({{"action", "update"}, {"state", state}});
  };

  if (updateTimer) {
    updateTimer->invalidate();
    updateTimer.reset();
  }
  platform.userDefaults.registerDefaults(settingDefaults());
  if (!platform.userDefaults.boolValue("quorin.autoUpdate").value_or(false))
    return;

  std::weak_ptr<QuorinUpdater> weakUpdater = updater.weak_from_this();
  auto dueCheck = [weakUpdater] {
    if (auto updater = weakUpdater.lock())
      updater->checkIfDue();
  };
  platform.mainQueue.after(kFirstDueCheckDelay, dueCheck);
  updateTimer = platform.mainQueue.repeating(kDueCheckInterval,
                                             kDueCheckTolerance, dueCheck);
}
