#include "credentials/KeyText.h"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace KeyText {

namespace {

// Each code point's byte offset, plus the end; invalid sequences count as
// one (non-white) code point each.
struct CodePoint {
  std::size_t offset;
  UChar32 value;
};

std::vector<CodePoint> codePoints(const std::string &text) {
  std::vector<CodePoint> points;
  const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    std::size_t offset = static_cast<std::size_t>(i);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    points.push_back({offset, c});
  }
  return points;
}

bool isWhiteSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Byte offsets where user-perceived characters begin, in order.
std::vector<std::size_t> characterStarts(const std::string &text) {
  std::vector<std::size_t> starts;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(),
                                                  status));
  UText *utext = utext_openUTF8(nullptr, text.data(),
                                static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !breaks) {
    utext_close(utext);
    for (const auto &point : codePoints(text))
      starts.push_back(point.offset);
    return starts;
  }
  breaks->setText(utext, status);
  for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE;
       at = breaks->next())
    if (static_cast<std::size_t>(at) < text.size())
      starts.push_back(static_cast<std::size_t>(at));
  utext_close(utext);
  return starts;
}

} // namespace

bool containsWhiteSpace(const std::string &text) {
  for (const auto &point : codePoints(text))
    if (isWhiteSpace(point.value))
      return true;
  return false;
}

std::size_t characterCount(const std::string &text) {
  return characterStarts(text).size();
}

std::string lastCharacters(const std::string &text, std::size_t count) {
  auto starts = characterStarts(text);
  if (starts.size() <= count)
    return text;
  return text.substr(starts[starts.size() - count]);
}

} // namespace KeyText
