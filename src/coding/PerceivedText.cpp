#include "coding/PerceivedText.h"

#include <memory>
#include <optional>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <vector>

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

namespace {

// The byte offsets where the user-perceived characters of `text` begin;
// none when the text cannot be segmented.
std::optional<std::vector<std::size_t>> characterStarts(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utf8(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()),
                     &status),
      &utext_close);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status), &ubrk_close);
  if (U_FAILURE(status))
    return std::nullopt;
  ubrk_setUText(breaks.get(), utf8.get(), &status);
  if (U_FAILURE(status))
    return std::nullopt;
  std::vector<std::size_t> starts;
  for (std::int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE;
       at = ubrk_next(breaks.get()))
    if (static_cast<std::size_t>(at) < text.size())
      starts.push_back(static_cast<std::size_t>(at));
  return starts;
}

} // namespace

std::size_t perceivedCharacterCount(std::string_view text) {
  auto starts = characterStarts(text);
  return starts ? starts->size() : text.size();
}

std::string lastPerceivedCharacters(std::string_view text, std::size_t count) {
  auto starts = characterStarts(text);
  if (!starts || starts->size() <= count)
    return std::string(text);
  return std::string(text.substr((*starts)[starts->size() - count]));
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
