#include "update/Ed25519.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

bool isValidEd25519Signature(const Bytes &publicKey, const Bytes &signature,
                             const Bytes &message) {
  constexpr std::size_t kKeyLength = 32;
  constexpr std::size_t kSignatureLength = 64;
  if (publicKey.size() != kKeyLength || signature.size() != kSignatureLength)
    return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(),
                                  publicKey.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
      EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool valid =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr,
                           key.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                       message.data(), message.size()) == 1;
  // A rejected signature leaves reasons on this thread's error queue.
  ERR_clear_error();
  return valid;
}
