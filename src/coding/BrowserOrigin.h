#pragma once

#include <optional>
#include <string>
#include <string_view>

// The parts of a URL that decide its origin.
struct URLOrigin {
  std::string scheme;
  std::string host;
  std::optional<int> port; // only when the URL names one
};

// Splits an absolute URL the way a browser reads its authority (a backslash
// ends it, the last "@" starts the host); nothing when it has no scheme.
std::optional<URLOrigin> parseURLOrigin(std::string_view url);
