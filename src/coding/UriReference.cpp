#include "coding/UriReference.h"

#include <cstring>
#include <uriparser/Uri.h>

namespace {

std::optional<std::string> textOf(const UriTextRangeA &range) {
  if (!range.first)
    return std::nullopt;
  return std::string(range.first, range.afterLast);
}

} // namespace

std::optional<UrlParts> parseUriReference(std::string_view text) {
  UriUriA uri;
  const char *errorPosition = nullptr;
  const char *first = text.empty() ? "" : text.data();
  if (uriParseSingleUriExA(&uri, first, first + text.size(), &errorPosition) !=
      URI_SUCCESS)
    return std::nullopt;
  UrlParts parts{textOf(uri.scheme), textOf(uri.hostText)};
  uriFreeUriMembersA(&uri);
  return parts;
}

std::string percentEncodeQueryItem(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  static constexpr const char *kept = "-._~!$'()*+,;:@/?";
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool alphanumeric = (byte >= 'A' && byte <= 'Z') ||
                        (byte >= 'a' && byte <= 'z') ||
                        (byte >= '0' && byte <= '9');
    if (alphanumeric || (byte != 0 && std::strchr(kept, byte))) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0x0F];
    }
  }
  return encoded;
}
