#pragma once

#include <optional>
#include <string>

namespace platform {

// The application bundle ("Quorin.app") that holds the running executable.
class Bundle {
public:
  virtual ~Bundle() = default;
  virtual std::string bundlePath() = 0;
  virtual std::optional<std::string> resourcePath() = 0;
  // A text value of Contents/Info.plist.
  virtual std::optional<std::string> infoString(const std::string &key) = 0;
  // Whether this user may replace the bundle: change it and the folder
  // that holds it.
  virtual bool isReplaceable() = 0;
};

} // namespace platform
