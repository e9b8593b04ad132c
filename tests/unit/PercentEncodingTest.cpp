/*
 * Tests percentEncoded, which keeps letters, digits, - . _ ~ and any characters the caller names,
 * and writes every other byte as % followed by two uppercase hex digits.
 */
#include <string>

#include <gtest/gtest.h>

#include "coding/PercentEncoding.h"

// One encoder serves the post intent's text (unreserved only), the file URL
// of a folder ("/" kept) and the release server's query items.
TEST(PercentEncodingTest, KeepsTheUnreservedAndTheCallersCharacters) {
  struct Case {
    std::string text;
    std::string alsoKept;
    std::string encoded;
  };
  // Every printable ASCII character outside the unreserved set.
  const std::string punctuation = " !\"#$%&'()*+,/:;<=>?@[\\]^`{|}";
  // UTF-8 text is encoded byte by byte and an embedded NUL becomes %00. The expected output shows
  // that kQueryItemCharacters keeps ! $ ' ( ) * + , / : ; ? @.
  const Case cases[] = {
      {"AZaz09-._~", "", "AZaz09-._~"},
      {punctuation, "",
       "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%"
       "5D%5E%60%7B%7C%7D"},
      {punctuation, "/",
       "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C/"
       "%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {punctuation, std::string(kQueryItemCharacters),
       "%20!%22%23$%25%26'()*+,/:;%3C%3D%3E?@%5B%5C%5D%5E%60%7B%7C%7D"},
      {"caf\xc3\xa9 \xf0\x9f\x91\x8d\r\n", "",
       "caf%C3%A9%20%F0%9F%91%8D%0D%0A"},
      {std::string("a\0b", 3), std::string(kQueryItemCharacters), "a%00b"},
      {"/home/ana/My Files", "/", "/home/ana/My%20Files"},
      {"", "", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(percentEncoded(c.text, c.alsoKept), c.encoded)
        << c.text << " keeping " << c.alsoKept;
}
