#include "coding/Sha256.h"

#include <openssl/evp.h>

struct Sha256::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hasher{
      EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  EVP_DigestInit_ex(context_->hasher.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(const void *bytes, std::size_t count) {
  EVP_DigestUpdate(context_->hasher.get(), bytes, count);
}

Bytes Sha256::finish() {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  EVP_DigestFinal_ex(context_->hasher.get(), digest.data(), &length);
  digest.resize(length);
  return digest;
}

Bytes sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.add(bytes.data(), bytes.size());
  return hasher.finish();
}
