#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/ReleaseImages.h"

namespace release {

struct ImageLimits {
  std::int64_t maxBytes = std::int64_t(4) << 30; // all files together
  std::int64_t maxEntries = 200000;
};

// What of a release image may be written, entry by entry: files, folders
// and links that stay inside the tree, each path once, no set-user or
// set-group bits, nothing written through a link, and no more than `limits`
// allow. Refuses absolute paths, "..", hard links and every other kind.
class ExtractionRules : public platform::ExtractionGuard {
public:
  explicit ExtractionRules(ImageLimits limits = {}) : limits_(limits) {}

  platform::EntryVerdict admit(const platform::ImageEntry &entry) override;

private:
  ImageLimits limits_;
  std::int64_t entries_ = 0;
  std::int64_t bytes_ = 0;
  std::set<std::string> paths_;
  std::set<std::string> links_;
};

// The path inside the tree without "." and empty steps, or nothing when it
// is absolute or climbs with "..". "" is the top itself.
std::optional<std::string> cleanPath(const std::string &name);

// True when a link at `path` (relative to the top of the tree) pointing at
// `target` stays inside the tree: a relative target whose ".." steps all
// come first and climb no higher than the link's own folder.
bool linkStaysInside(const std::string &path, const std::string &target);

} // namespace release
