/*
 * Checks that containsWhitespace catches ASCII and Unicode white space alike and passes a URL that
 * has none.
 */
#include <gtest/gtest.h>

#include "coding/PerceivedText.h"

TEST(PerceivedTextTest, FindsWhiteSpaceOfAnyKind) {
  EXPECT_FALSE(containsWhitespace("https://example.com/a"));
  for (const char *text :
       {"a b", "a\tb", "a\nb", "a\u00A0b", "a\u2003b", "a\u3000b", "a\u2028b"})
    EXPECT_TRUE(containsWhitespace(text)) << text;
}
