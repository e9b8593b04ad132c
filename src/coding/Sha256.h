#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "coding/ByteCoding.h"

// SHA-256 (FIPS 180-4) of bytes fed in pieces.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;

  void add(const void *bytes, std::size_t count);
  // The 32-byte digest of everything added so far; ends the hashing.
  Bytes finish();

private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The 32-byte SHA-256 of `bytes`.
Bytes sha256(std::string_view bytes);
