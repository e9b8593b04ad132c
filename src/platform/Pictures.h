#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t pixels() const { return width * height; }
  bool operator==(const PixelSize &) const = default;
};

// Pictures held in memory (PNG, TIFF, JPEG, HEIC, whatever the system
// reads), their format found from the bytes. Safe to use from any thread.
class Pictures {
public:
  virtual ~Pictures() = default;
  // The size the picture's header announces, read without decoding its
  // pixels; nothing when the bytes are no picture this system reads.
  virtual std::optional<PixelSize> size(const std::string &bytes) = 0;
  // The picture decoded and encoded as PNG; nothing when it does not decode.
  virtual std::optional<std::string> toPNG(const std::string &bytes) = 0;
};

} // namespace platform
