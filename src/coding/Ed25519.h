#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "coding/ByteCoding.h"

struct evp_pkey_st;

// True when `signature` is a valid Ed25519 signature (RFC 8032) over exactly
// `message` by the raw 32-byte `publicKey`. A key that is not 32 bytes or a
// signature that is not 64 bytes is never valid.
bool isValidEd25519Signature(const Bytes &publicKey, const Bytes &signature,
                             std::string_view message);
bool isValidEd25519Signature(const Bytes &publicKey, const Bytes &signature,
                             const Bytes &message);

// An Ed25519 private key, as the release tools sign with.
class Ed25519SigningKey {
public:
  // The key of a PEM "PRIVATE KEY" text; nothing for any other text or key.
  static std::optional<Ed25519SigningKey> fromPem(std::string_view pem);

  // The raw 32-byte public key.
  Bytes publicKey() const;
  // The 64-byte signature over `message`.
  Bytes sign(std::string_view message) const;

private:
  explicit Ed25519SigningKey(std::shared_ptr<evp_pkey_st> key)
      : key_(std::move(key)) {}

  std::shared_ptr<evp_pkey_st> key_;
};
