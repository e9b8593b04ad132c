#pragma once

#include <optional>
#include <string>
#include <string_view>

// The parts of a URL the updater compares, as written in the text.
struct UrlParts {
  std::optional<std::string> scheme;
  std::optional<std::string> host; // without brackets or port
};

// Parses an RFC 3986 URI reference; nothing when the text is none.
std::optional<UrlParts> parseURL(std::string_view text);

// Percent-encodes a query item's name or value as URL components do: every
// byte except letters, digits and -._~!$'()*+,;:@/? becomes %XX, so that
// "&", "=", "#", "%" and spaces cannot break the query apart.
std::string percentEncodeQueryItem(std::string_view text);
