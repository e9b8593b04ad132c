#include "coding/UriReference.h"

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
