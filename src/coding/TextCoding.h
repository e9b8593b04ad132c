#pragma once

// UTF-8 text as the page and the token file give it.

#include <string>
#include <string_view>

bool isValidUTF8(std::string_view text);

// Removes Unicode white space and line breaks from both ends of valid UTF-8.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// `text` with every byte that begins no valid scalar value replaced by
// U+FFFD, so that it can be shown and sent as text.
std::string withReplacementCharacters(std::string_view text);

// The length of the longest start of valid UTF-8 `text` that is at most
// `bytes` long and ends between two scalar values.
std::size_t wholeCharactersWithin(std::string_view text, std::size_t bytes);
