#include "release/TeamIdentifier.h"

#include <cstdint>

#include "coding/Sha256.h"
#include "release/BundleSeal.h"

namespace release {

std::string teamIdentifier(const Bytes &developerPublicKey) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  Bytes digest = sha256(std::string_view(
      reinterpret_cast<const char *>(developerPublicKey.data()),
      developerPublicKey.size()));
  // Ten characters take 50 bits: the first seven bytes are enough.
  std::uint64_t bits = 0;
  for (int i = 0; i < 7; ++i)
    bits = bits << 8 | digest[i];
  std::string team;
  for (int i = 0; i < 10; ++i)
    team += alphabet[(bits >> (56 - 5 * (i + 1))) & 31];
  return team;
}

std::optional<std::string> teamOf(platform::Files &files,
                                  const std::string &bundle) {
  auto key = signingKey(files, bundle);
  if (!key)
    return std::nullopt;
  return teamIdentifier(*key);
}

} // namespace release
