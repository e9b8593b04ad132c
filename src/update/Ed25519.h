#pragma once

#include "coding/ByteCoding.h"

// True when `signature` is a valid Ed25519 signature (RFC 8032) over exactly
// `message` by the raw 32-byte `publicKey`. A key that is not 32 bytes or a
// signature that is not 64 bytes is never valid.
bool isValidEd25519Signature(const Bytes &publicKey, const Bytes &signature,
                             const Bytes &message);
