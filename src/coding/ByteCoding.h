#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Standard base64 with padding and no line breaks.
std::string base64Encode(const std::uint8_t *bytes, std::size_t count);

// Standard base64 (RFC 4648 section 4), strictly: only the 64 letters of the
// alphabet, a length that is a multiple of 4 and at most two "=" at the very
// end. Anything else, white space and line breaks included, gives nothing.
std::optional<Bytes> strictBase64(std::string_view text);

// Base64url (RFC 4648 section 5) with or without its trailing "=": "-" and
// "_" become "+" and "/", the text is padded to a multiple of 4 and then
// decoded by strictBase64. Standard base64 passes through unchanged.
std::optional<Bytes> base64URL(std::string_view text);

// Lowercase hexadecimal, two digits per byte, no separators.
std::string hexString(const Bytes &bytes);
