#include "release/FileDigest.h"

#include "coding/Sha256.h"

namespace {
constexpr std::size_t kChunk = 1'048'576;
} // namespace

std::optional<std::string> sha256Of(platform::Files &files,
                                    const std::string &path) {
  auto reader = files.openForReading(path);
  if (!reader)
    return std::nullopt;
  Sha256 hasher;
  Bytes chunk(kChunk);
  for (;;) {
    auto count = reader->read(chunk.data(), chunk.size());
    if (!count)
      return std::nullopt;
    if (*count == 0)
      break;
    hasher.add(chunk.data(), *count);
  }
  return hexString(hasher.finish());
}
