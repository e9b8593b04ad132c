#include "update/FileDigest.h"

#include <memory>
#include <openssl/evp.h>

#include "coding/ByteCoding.h"

namespace {
constexpr std::size_t kChunk = 1'048'576;
} // namespace

std::optional<std::string> sha256Of(platform::FileOperations &files,
                                    const std::string &path) {
  auto reader = files.openForReading(path);
  if (!reader)
    return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hasher(
      EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(hasher.get(), EVP_sha256(), nullptr);
  Bytes chunk(kChunk);
  for (;;) {
    auto count = reader->read(chunk.data(), chunk.size());
    if (!count || *count == 0)
      break;
    EVP_DigestUpdate(hasher.get(), chunk.data(), *count);
  }
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  EVP_DigestFinal_ex(hasher.get(), digest.data(), &length);
  digest.resize(length);
  return hexString(digest);
}
