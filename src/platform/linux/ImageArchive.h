#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::linux_impl {

// Release images: a POSIX tar archive, gzip-compressed, with the app
// bundle "Quorin.app" at its top. Tar keeps every mode and symbolic link
// the bundle's seal covers, streams without seeking, and any system can
// list it.

struct ImageLimits {
  std::int64_t maxBytes = std::int64_t(4) << 30; // all files together
  std::int64_t maxEntries = 200000;
};

// Extracts `image` into the empty folder `mountPoint`. Refuses absolute
// paths, "..", hard links, links that lead out of the tree, anything but
// files, folders and links, and contents beyond `limits`; on any failure
// the folder is emptied again. Nothing, or why the image cannot be opened.
std::optional<std::string> attachImage(const std::string &image,
                                       const std::string &mountPoint,
                                       ImageLimits limits = {});

// Removes everything in `mountPoint`. True when it is empty.
bool detachImage(const std::string &mountPoint);

// Packs the folder `app` as `topName` into a new image at `image`.
std::optional<std::string> packImage(const std::string &app,
                                     const std::string &image,
                                     const std::string &topName = "Quorin.app");

// True when a link at `path` (relative to the top of the tree) pointing at
// `target` stays inside the tree: a relative target whose ".." steps all
// come first and climb no higher than the link's own folder.
bool linkStaysInside(const std::string &path, const std::string &target);

} // namespace platform::linux_impl
