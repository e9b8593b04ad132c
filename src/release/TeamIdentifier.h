#pragma once

#include <optional>
#include <string>

#include "coding/ByteCoding.h"
#include "platform/Files.h"

namespace release {

// The team identifier of a developer key: the first ten characters of the
// RFC 4648 base32 form of the SHA-256 of its raw 32 bytes.
std::string teamIdentifier(const Bytes &developerPublicKey);

// The team identifier of the developer key the bundle at `bundle` claims
// to be signed with, read without checking the signature; nothing for an
// unsigned bundle.
std::optional<std::string> teamOf(platform::Files &files,
                                  const std::string &bundle);

} // namespace release
