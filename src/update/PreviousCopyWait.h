#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "platform/Processes.h"

// How a copy started by the updater lets the copy it replaces finish.
namespace PreviousCopy {

// Followed by the replaced copy's process identifier in decimal.
inline constexpr const char *afterUpdateArgument = "--quorin-after-update";
// Given by the installer to the copy it reopens when it could not put the
// staged copy in its place.
inline constexpr const char *failedUpdateArgument = "--quorin-update-failed";
// Where the replaced bundle waits, next to the running one.
inline constexpr const char *backupName = ".Quorin-previous.app";

// The process identifier after the first afterUpdateArgument: a signed
// 32-bit decimal integer of at least 1, else nothing.
std::optional<int> replacedProcess(const std::vector<std::string> &arguments);

// Runs `completion` on the main queue, never from inside the call. When
// this copy was started after an update, first waits off the main thread
// while the replaced process still runs (checking every 0.1 s, at most
// 20 s) and then removes the replaced bundle.
struct Services {
  platform::MainQueue &mainQueue;
  platform::BackgroundQueue &background;
  platform::Processes &processes;
  platform::Files &files;
  platform::Bundle &bundle;
};
void waitForPreviousCopy(Services services, std::function<void()> completion);

} // namespace PreviousCopy
