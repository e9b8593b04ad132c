#pragma once

#include <optional>
#include <string>
#include <string_view>

// The parts of a URL the updater compares, as written in the text.
struct UrlParts {
  std::optional<std::string> scheme;
  std::optional<std::string> host; // without brackets or port
};

// Parses the text by the rules of RFC 3986 (as the release server's
// addresses are written); nothing when the text is no URI reference.
std::optional<UrlParts> parseUriReference(std::string_view text);
