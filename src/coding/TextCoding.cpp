#include "coding/TextCoding.h"

#include <optional>

namespace {

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// Decodes one scalar value at `i`, rejecting overlong forms and surrogates.
std::optional<Decoded> decodeAt(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80)
    return Decoded{b0, 1};
  std::size_t length;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + length > s.size())
    return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  return Decoded{cp, length};
}

bool isWhitespaceOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool isValidUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decodeAt(text, i);
    if (!d)
      return false;
    i += d->length;
  }
  return true;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decodeAt(text, begin);
    if (!d || !isWhitespaceOrNewline(d->codePoint))
      break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar value.
    std::size_t start = end - 1;
    while (start > begin &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    auto d = decodeAt(text, start);
    if (!d || start + d->length != end || !isWhitespaceOrNewline(d->codePoint))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string withReplacementCharacters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto d = decodeAt(text, i)) {
      shown.append(text.substr(i, d->length));
      i += d->length;
    } else {
      shown.append("\uFFFD");
      ++i;
    }
  }
  return shown;
}

std::size_t wholeCharactersWithin(std::string_view text, std::size_t bytes) {
  if (bytes >= text.size())
    return text.size();
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
    --bytes;
  return bytes;
}
