#include "menu/UserPerceivedText.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace {

// Making a break iterator loads its rules; one per thread is kept.
icu::BreakIterator *characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(),
                                                    status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return iterator.get();
}

} // namespace

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
  // Every character takes a byte at least: text no longer than `count` in
  // bytes is whole without the break rules, which load ICU's data (some
  // 1 MB resident) for good. Names that short are the usual ones.
  if (text.size() <= count)
    return text.size();
  icu::BreakIterator *breaks = characterBreaks();
  if (!breaks)
    return text.size();
  UErrorCode status = U_ZERO_ERROR;
  // Over UTF-8 text the iterator's positions are byte offsets.
  UText *utext = utext_openUTF8(nullptr, text.data(),
                                static_cast<int64_t>(text.size()), &status);
  breaks->setText(utext, status);
  std::size_t length = text.size();
  if (U_SUCCESS(status)) {
    std::int32_t position = breaks->first();
    for (std::size_t i = 0; i < count && position != icu::BreakIterator::DONE;
         ++i)
      position = breaks->next();
    if (position != icu::BreakIterator::DONE)
      length = static_cast<std::size_t>(position);
  }
  utext_close(utext);
  return length;
}
