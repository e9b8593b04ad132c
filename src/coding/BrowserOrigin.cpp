#include "coding/BrowserOrigin.h"

#include <charconv>

std::optional<URLOrigin> parseURLOrigin(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return std::nullopt;
  URLOrigin origin;
  origin.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//"))
    return origin;
  rest.remove_prefix(2);
  // Browsers read a backslash in an http URL as a slash, so it ends the
  // authority as well: http://a.example\@127.0.0.1:4789/ is a.example.
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host may itself contain colons.
  auto hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
  if (hostEnd == std::string_view::npos)
    return origin;
  if (auto portColon = authority.find(':', hostEnd);
      portColon != std::string_view::npos) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  origin.host = std::string(host);
  int number = 0;
  if (!port.empty()) {
    auto [end, ec] =
        std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec == std::errc() && end == port.data() + port.size() && number >= 0 &&
        number <= 65535)
      origin.port = number;
  }
  return origin;
}
