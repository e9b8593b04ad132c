#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Standard base64 with padding and no line breaks.
std::string base64Encode(const std::uint8_t *bytes, std::size_t count);

bool isValidUTF8(std::string_view text);

// Removes Unicode white space and line breaks from both ends of valid UTF-8.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
