#pragma once

#include <cstddef>
#include <string_view>

// The length in bytes of the first `count` user-perceived characters
// (extended grapheme clusters) of the UTF-8 `text`: an emoji with its
// modifiers, or a letter with its combining marks, is one character. The
// whole length when the text has no more than `count` of them.
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);
