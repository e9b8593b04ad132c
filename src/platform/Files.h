#pragma once

#include <optional>
#include <string>

namespace platform {

class Files {
public:
  virtual ~Files() = default;
  virtual bool isFile(const std::string &path) = 0;
  virtual bool isExecutableFile(const std::string &path) = 0;
  // The whole file, or nothing when it is missing or unreadable.
  virtual std::optional<std::string> read(const std::string &path) = 0;
};

} // namespace platform
