#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class Random {
public:
  virtual ~Random() = default;
  // Cryptographically secure bytes; false when the source failed.
  virtual bool fill(std::uint8_t *bytes, std::size_t count) = 0;
  // A new version-4 UUID in upper-case 8-4-4-4-12 form.
  virtual std::string uuidString() = 0;
};

} // namespace platform
