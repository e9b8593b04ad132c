#pragma once

// UTF-8 text as the page and the token file give it.

#include <string>
#include <string_view>

bool isValidUTF8(std::string_view text);

// Removes Unicode white space and line breaks from both ends of valid UTF-8.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
