/*
 * Table tests for base64Encode, isValidUTF8 and trimWhitespaceAndNewlines, with SCOPED_TRACE
 * naming the case that fails. The local base64Of passes a std::string's bytes to base64Encode and
 * sits in an anonymous namespace, apart from the helper of the same name that takes Bytes.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coding/ByteCoding.h"
#include "coding/TextCoding.h"

namespace {
std::string base64Of(const std::string &text) {
  return base64Encode(reinterpret_cast<const std::uint8_t *>(text.data()),
                      text.size());
}
} // namespace

TEST(TextCodingTest, Base64MatchesTheStandardVectors) {
  struct Case {
    std::string input;
    std::string encoded;
  };
  // The four zero bytes need an explicit length, since a bare literal would end at the first NUL;
  // they form one full group of three and a one-byte remainder, hence "AAAAAA==".
  const std::vector<Case> cases = {
      // The test vectors of RFC 4648, section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet and bytes with the high bit.
      {"\xFB\xFF", "+/8="},
      {"\xFF\xFF\xFF", "////"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(base64Of(c.input), c.encoded);
  }
  // No line breaks, however long the input.
  std::string encoded = base64Of(std::string(300, 'x'));
  // 300 bytes are 100 groups of three, each written as four characters, so 400 with no padding.
  EXPECT_EQ(encoded.size(), 400u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(TextCodingTest, RecognisesValidUTF8) {
  struct Case {
    const char *name;
    std::string text;
    bool valid;
  };
  // Rejected forms cover overlong encodings, UTF-16 surrogates, values above U+10FFFF, truncated
  // sequences, and a lone continuation or an ASCII byte where the other kind belongs.
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII", "token-123_ABC", true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x80\x99", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true},
      {"NUL byte", std::string("a\0b", 3), true},
      {"lone continuation", "\x80", false},
      {"truncated sequence", "ab\xC3", false},
      {"truncated four-byte", "\xF0\x9F\x98", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"invalid lead byte", "\xFF", false},
      {"ASCII byte where a continuation belongs", "\xC3(", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUTF8(c.text), c.valid);
  }
}

TEST(TextCodingTest, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
  struct Case {
    const char *name;
    std::string text;
    std::string trimmed;
  };
  // Hex escapes are split from the letters after them because a, b and c are hex digits and would
  // be swallowed into the escape. The trim takes Unicode white space beyond ASCII but not the
  // zero-width space, and keeps inner white space.
  const std::vector<Case> cases = {
      {"nothing to trim", "abc", "abc"},
      {"ASCII white space", " \t\n\v\f\rabc \r\n", "abc"},
      {"inner white space kept", " a b\tc ", "a b\tc"},
      {"only white space", " \n\t ", ""},
      {"next line U+0085",
       "\xC2\x85"
       "abc"
       "\xC2\x85",
       "abc"},
      {"no-break space U+00A0",
       "\xC2\xA0"
       "abc",
       "abc"},
      {"ideographic space U+3000",
       "abc"
       "\xE3\x80\x80",
       "abc"},
      {"line separator U+2028",
       "\xE2\x80\xA8"
       "abc"
       "\xE2\x80\xA9",
       "abc"},
      {"zero-width space is not white space",
       "\xE2\x80\x8B"
       "abc",
       "\xE2\x80\x8B"
       "abc"},
      {"multi-byte letter next to a space", " \xC3\xA9 ", "\xC3\xA9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.trimmed);
  }
}
