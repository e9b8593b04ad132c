#pragma once

#include <map>

#include "platform/Bundle.h"

namespace platform::linux_impl {

// The bundle is the nearest folder named "*.app" above the running
// executable that holds Contents/Info.plist, so the bundle can be moved.
// Info.plist is read afresh for every value, so a replaced bundle reports
// its new versions.
class PlistBundle : public Bundle {
public:
  // Fails (empty) when the executable does not live in a bundle.
  static std::optional<PlistBundle> locate();

  std::string bundlePath() override { return path_; }
  std::optional<std::string> resourcePath() override;
  std::optional<std::string> infoString(const std::string &key) override;
  bool isReplaceable() override;

private:
  explicit PlistBundle(std::string path) : path_(std::move(path)) {}

  std::string path_;
};

// The text values of an XML or binary property list's top dictionary;
// nothing when the file is unreadable or holds no dictionary.
std::optional<std::map<std::string, std::string>>
readPropertyList(const std::string &path);
// The same, with nothing read as an empty dictionary.
std::map<std::string, std::string> readInfoPlist(const std::string &path);

} // namespace platform::linux_impl
