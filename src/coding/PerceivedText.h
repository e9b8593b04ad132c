#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The first `count` user-perceived characters (extended grapheme clusters)
// of UTF-8 text: an emoji with its modifiers, or a letter with its combining
// marks, is one character. All of it when it is shorter.
std::string firstPerceivedCharacters(std::string_view text, std::size_t count);

// How many user-perceived characters UTF-8 text holds.
std::size_t perceivedCharacterCount(std::string_view text);

// The last `count` user-perceived characters of UTF-8 text; all of it when
// it is shorter.
std::string lastPerceivedCharacters(std::string_view text, std::size_t count);

// True when the UTF-8 text holds any Unicode white space or line break.
bool containsWhitespace(std::string_view text);
