#include "coding/PerceivedText.h"

#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

std::string firstPerceivedCharacters(std::string_view text, std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  // Over UTF-8 text, the break iterator's positions are byte offsets.
  std::unique_ptr<UText, decltype(&utext_close)> utf8(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()),
                     &status),
      &utext_close);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status), &ubrk_close);
  if (U_FAILURE(status))
    return std::string(text);
  ubrk_setUText(breaks.get(), utf8.get(), &status);
  if (U_FAILURE(status))
    return std::string(text);
  std::int32_t end = ubrk_first(breaks.get());
  for (std::size_t taken = 0; taken < count; ++taken) {
    std::int32_t next = ubrk_next(breaks.get());
    if (next == UBRK_DONE)
      return std::string(text);
    end = next;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

bool containsWhitespace(std::string_view text) {
  std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c))
      return true;
  }
  return false;
}
