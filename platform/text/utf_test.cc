/*
 * Checks both conversions on well-formed text and on broken sequences.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(Utf, RoundTripsBmpAndSupplementaryCharacters) {
  const std::u16string text = u"a中\U0001F600z";
  EXPECT_EQ(ToUtf8(text), "a\xE4\xB8\xAD\xF0\x9F\x98\x80z");
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacter) {
  // The literal is split because "\xFFb" would read the b as another hexadecimal digit.
  EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
  // A cut-off sequence gives one replacement, not one for each byte.
  EXPECT_EQ(FromUtf8("\xE4\xB8"), u"\uFFFD");
  EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD");  // overlong
  EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace update
