#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/ProcessInfo.h"
#include "platform/WallClock.h"

// The folder that pasted files, pictures and screenshots are staged in, and
// the names they get there. Holds only references to platform services, so
// a copy may be used on a background thread.
class AttachmentsFolder {
public:
  struct Services {
    platform::Files &files;
    platform::WallClock &wallClock;
    platform::ProcessInfo &processInfo;
  };

  explicit AttachmentsFolder(Services services);

  const std::string &path() const { return path_; }
  // Creates the folder with any missing folders above it; false when it
  // could not be made.
  bool create() const;
  // The current time in whole milliseconds since 1970.
  std::int64_t nowMilliseconds() const;
  // Creates the folder first (a failure surfaces later as a failed copy or
  // write) and returns "<folder>/<milliseconds>-<index>-<name>", with the
  // stem of a valid UTF-8 `name` shortened where the whole would be longer
  // than a file name may be.
  std::string stagedPath(const std::string &name, std::size_t index) const;

private:
  platform::Files &files_;
  platform::WallClock &clock_;
  std::string path_;
};

// The last component of a path ("dir" for "/a/dir/").
std::string lastPathComponent(const std::string &path);
