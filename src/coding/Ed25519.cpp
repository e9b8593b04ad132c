#include "coding/Ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kSignatureLength = 64;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

} // namespace

bool isValidEd25519Signature(const Bytes &publicKey, const Bytes &signature,
                             std::string_view message) {
  if (publicKey.size() != kKeyLength || signature.size() != kSignatureLength)
    return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(),
                                  publicKey.size()),
      EVP_PKEY_free);
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool valid =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr,
                           key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                       reinterpret_cast<const unsigned char *>(message.data()),
                       message.size()) == 1;
  // A rejected signature leaves reasons on this thread's error queue.
  ERR_clear_error();
  return valid;
}

bool isValidEd25519Signature(const Bytes &publicKey, const Bytes &signature,
                             const Bytes &message) {
  return isValidEd25519Signature(
      publicKey, signature,
      std::string_view(reinterpret_cast<const char *>(message.data()),
                       message.size()));
}

std::optional<Ed25519SigningKey>
Ed25519SigningKey::fromPem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> text(
      BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
  EVP_PKEY *key =
      text ? PEM_read_bio_PrivateKey(text.get(), nullptr, nullptr, nullptr)
           : nullptr;
  ERR_clear_error();
  if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    return std::nullopt;
  }
  return Ed25519SigningKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

Bytes Ed25519SigningKey::publicKey() const {
  Bytes raw(kKeyLength);
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
  raw.resize(length);
  return raw;
}

Bytes Ed25519SigningKey::sign(std::string_view message) const {
  DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  Bytes signature(kSignatureLength);
  std::size_t length = signature.size();
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr,
                         key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char *>(message.data()),
                     message.size()) != 1)
    length = 0;
  signature.resize(length);
  return signature;
}
