#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestReleaseKey.h"
#include "coding/ByteCoding.h"

namespace {
std::optional<std::string> asText(const std::optional<Bytes> &bytes) {
  if (!bytes)
    return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}
} // namespace

TEST(ByteCodingTest, StrictBase64AcceptsOnlyWellFormedText) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/8=", "\xFB\xFF"},
      // The length must be a multiple of 4: padding is not optional here.
      {"Zg", std::nullopt},
      {"Zm8", std::nullopt},
      {"Zm9vY", std::nullopt},
      // "=" only at the very end, at most two of them.
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zg=a", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      // No character outside the alphabet, white space included.
      {"Zm9v\n", std::nullopt},
      {"Zm9v\r\nYmFy", std::nullopt},
      {" Zm9v", std::nullopt},
      {"Zm 9", std::nullopt},
      {"Zm9-", std::nullopt},
      {"Zm9_", std::nullopt},
      {std::string("Zm9\0", 4), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asText(strictBase64(c.text)), c.decoded);
  }
}

TEST(ByteCodingTest, Base64URLTakesBothAlphabetsWithOrWithoutPadding) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Zg", "f"},
      {"Zg=", "f"},
      {"Zg==", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"-_8", "\xFB\xFF"},
      // Standard base64 passes through unchanged.
      {"+/8=", "\xFB\xFF"},
      {"+_8", "\xFB\xFF"},
      // A length leaving a remainder of 1 cannot be padded into base64.
      {"Z", std::nullopt},
      {"Zm9vY", std::nullopt},
      {"Zm9vY===", std::nullopt},
      // Line breaks and spaces are not skipped.
      {"Zm9v\nYmFy", std::nullopt},
      {"Zm9vYmFy\n", std::nullopt},
      {"Zm9v YmFy", std::nullopt},
      {"Zm9v*mFy", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asText(base64URL(c.text)), c.decoded);
  }
}

TEST(ByteCodingTest, Base64URLInvertsTheEncodingForEveryLength) {
  Bytes bytes;
  for (int length = 0; length < 70; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(base64URL(base64URLOf(bytes)), bytes);
    EXPECT_EQ(base64URL(base64Of(bytes)), bytes);
    EXPECT_EQ(strictBase64(base64Of(bytes)), bytes);
    bytes.push_back(std::uint8_t(length * 37 + 250));
  }
}

TEST(ByteCodingTest, HexStringIsLowercaseTwoDigitsPerByte) {
  EXPECT_EQ(hexString({}), "");
  EXPECT_EQ(hexString({0x00, 0x0f, 0xa0, 0xff, 0x5c}), "000fa0ff5c");
}
