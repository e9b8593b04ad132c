#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// The kinds of content the logic asks the system clipboard about.
enum class PasteboardType {
  PNG,
  TIFF,
  JPEG,
  HEIC,
  String,   // plain text
  RichText, // RTF or HTML
};

// The system clipboard. Main thread only. A read never blocks for long: a
// clipboard owner that does not answer in time counts as offering nothing.
class Pasteboard {
public:
  virtual ~Pasteboard() = default;
  // Local paths of the copied files, in the owner's order; remote and
  // non-file addresses are left out.
  virtual std::vector<std::string> filePaths() = 0;
  // The kinds of content on offer.
  virtual std::set<PasteboardType> availableTypes() = 0;
  virtual std::optional<std::string> string() = 0;
  // The raw bytes offered for `type`.
  virtual std::optional<std::string> data(PasteboardType type) = 0;
  // True while the clipboard's current owner is known not to answer in
  // time: anything else that asked it (a text paste, say) would wait too.
  virtual bool ownerUnresponsive() = 0;
  // Replaces the clipboard's content with a PNG picture: the bytes
  // themselves as PNG and, when its header reads as a picture of a sane
  // size, the picture in the other formats the system derives from it,
  // decoded only when asked for.
  virtual void writePicture(const std::string &png) = 0;
};

} // namespace platform
