#pragma once

#include <optional>
#include <string>

namespace platform {

enum class LoginItemStatus {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3,
};

// Starting this application when the user logs in. On Linux the item is an
// XDG autostart desktop entry and its status only `enabled` or
// `notRegistered`. Main thread only.
class LoginItem {
public:
  virtual ~LoginItem() = default;
  virtual LoginItemStatus status() = 0;
  // Each gives the reason, in the user's words, when the change failed.
  virtual std::optional<std::string> registerItem() = 0;
  virtual std::optional<std::string> unregisterItem() = 0;
  // The folder that holds the login items, made when missing; none when it
  // cannot be made.
  virtual std::optional<std::string> folder() = 0;
};

} // namespace platform
