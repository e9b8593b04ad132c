#pragma once

#include <string>
#include <string_view>

// What a URL's query item may hold besides the unreserved characters, as URL
// components keep it: "&", "=", "#", "%" and spaces are encoded, so they
// cannot break the query apart.
inline constexpr std::string_view kQueryItemCharacters = "!$'()*+,;:@/?";

// Percent-encodes text for a URL: every byte but the unreserved characters
// (letters, digits and -._~) and those in `alsoKept` becomes %XX, with
// upper-case hex digits.
std::string percentEncoded(std::string_view text,
                           std::string_view alsoKept = {});
