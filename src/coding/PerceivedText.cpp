#include "coding/PerceivedText.h"

#include <memory>
#include <optional>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <vector>

namespace {

using BreakIterator = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

// Making a break iterator loads its rules; one per thread is kept.
UBreakIterator *characterBreaks() {
  thread_local BreakIterator iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator made(ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status),
                       &ubrk_close);
    return U_SUCCESS(status) ? std::move(made)
                             : BreakIterator(nullptr, &ubrk_close);
  }();
  return iterator.get();
}

// Calls `walk` with the thread's character break iterator set on `text`,
// whose positions are then byte offsets; false, without calling it, when
// the text cannot be segmented.
template <typename Walk> bool walkCharacters(std::string_view text, Walk walk) {
  UBreakIterator *breaks = characterBreaks();
  if (!breaks)
    return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utf8(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()),
                     &status),
      &utext_close);
  ubrk_setUText(breaks, utf8.get(), &status);
  if (U_FAILURE(status))
    return false;
  walk(breaks);
  return true;
}

// The byte offsets where the user-perceived characters of `text` begin;
// none when the text cannot be segmented.
std::optional<std::vector<std::size_t>> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  bool segmented = walkCharacters(text, [&](UBreakIterator *breaks) {
    for (std::int32_t at = ubrk_first(breaks); at != UBRK_DONE;
         at = ubrk_next(breaks))
      if (static_cast<std::size_t>(at) < text.size())
        starts.push_back(static_cast<std::size_t>(at));
  });
  if (!segmented)
    return std::nullopt;
  return starts;
}

} // namespace

std::string firstPerceivedCharacters(std::string_view text, std::size_t count) {
  // Every character takes a byte at least: text no longer than `count` in
  // bytes is whole without the break rules, which load ICU's data (some
  // 1 MB resident) for good. Names that short are the usual ones.
  if (text.size() <= count)
    return std::string(text);
  std::size_t length = text.size();
  walkCharacters(text, [&](UBreakIterator *breaks) {
    std::int32_t end = ubrk_first(breaks);
    for (std::size_t taken = 0; taken < count && end != UBRK_DONE; ++taken)
      end = ubrk_next(breaks);
    if (end != UBRK_DONE)
      length = static_cast<std::size_t>(end);
  });
  return std::string(text.substr(0, length));
}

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
