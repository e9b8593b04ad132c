#pragma once

#include <memory>
#include <openssl/evp.h>
#include <string>
#include <string_view>

#include "coding/ByteCoding.h"

// A fresh Ed25519 key pair made for one test, standing in for the release
// key or a developer's key: it signs manifests into envelopes the way the
// release tools do.
class TestReleaseKey {
public:
  TestReleaseKey();

  // Standard base64 of the raw 32-byte public key.
  std::string publicKey() const;
  // The private key as a PEM text, as the release tools keep it.
  std::string pem() const;
  Bytes sign(std::string_view message) const;
  // {"payload": ..., "signature": ...}, both base64url without "=".
  std::string envelope(std::string_view manifest) const;

private:
  std::shared_ptr<EVP_PKEY> key_;
};

std::string base64Of(const Bytes &bytes);
std::string base64URLOf(const Bytes &bytes);
Bytes bytesOf(std::string_view text);
