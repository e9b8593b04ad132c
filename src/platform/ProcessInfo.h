#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

class ProcessInfo {
public:
  virtual ~ProcessInfo() = default;
  virtual std::map<std::string, std::string> environment() = 0;
  // The current user's home folder from the user database, not from $HOME.
  virtual std::string homeDirectory() = 0;
  // The user's downloads folder as the desktop reports it; nothing when none
  // is configured.
  virtual std::optional<std::string> downloadsDirectory() = 0;
};

} // namespace platform
