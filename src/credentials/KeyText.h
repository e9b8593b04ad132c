#pragma once

#include <cstddef>
#include <string>

// Unicode-aware text rules for API keys: white space is the Unicode
// White_Space property, characters are user-perceived characters (extended
// grapheme clusters). Invalid UTF-8 counts as neither.
namespace KeyText {

bool containsWhiteSpace(const std::string &text);
std::size_t characterCount(const std::string &text);
// The last `count` user-perceived characters (all of them when there are no
// more).
std::string lastCharacters(const std::string &text, std::size_t count);

} // namespace KeyText
