#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// One entry of a release image as the image states it.
struct ImageEntry {
  enum class Type { file, folder, link, hardLink, other };
  std::string name; // the path the image gives it
  Type type = Type::other;
  unsigned mode = 0;          // permission bits, set-id bits included
  std::int64_t size = 0;      // a file's length
  std::string linkTarget;     // a link's target
};

// Where an admitted entry goes, relative to the extraction folder; "" is
// that folder itself, which is not written.
struct EntryPlace {
  std::string path;
};
// Why the image is refused.
struct EntryRefusal {
  std::string reason;
};
using EntryVerdict = std::variant<EntryPlace, EntryRefusal>;

// Decides, entry by entry and in order, what of an image may be written.
class ExtractionGuard {
public:
  virtual ~ExtractionGuard() = default;
  virtual EntryVerdict admit(const ImageEntry &entry) = 0;
};

// Release images: compressed archives holding the app bundle at their top.
// Callable from any thread; blocks while it works.
class ReleaseImages {
public:
  virtual ~ReleaseImages() = default;
  // Writes the entries of `image` that `guard` admits into the empty folder
  // `folder`, never more bytes for a file than its entry states. Nothing, or
  // why the image cannot be opened; on failure the folder is emptied again.
  virtual std::optional<std::string> extract(const std::string &image,
                                             const std::string &folder,
                                             ExtractionGuard &guard) = 0;
};

} // namespace platform
