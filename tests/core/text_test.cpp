/*
 * Checks the text helpers for decoding, repair, UTF-16 length, conversion and trimming against
 * literal byte strings. The tests share no state, and inputs outside ASCII are spelled as escapes,
 * so the expected bytes can be read directly from the source.
 */
#include <gtest/gtest.h>

#include "core/text/text.h"

namespace quillmere::text {
namespace {

TEST(TextHelpers, DecodingReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string bytes;
    std::u32string expected;
  };
  const Case cases[] = {
      {"ok", U"ok"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xE2\x82", U"\uFFFD"},  // truncated three-byte sequence: one U+FFFD
      {"\xE2\x82x", U"\uFFFDx"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong lead bytes are never valid
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80", U"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
  }
  // The literal is split because a hex escape takes in every hex digit after it, so "\x82b" would
  // be one escape instead of a byte and a letter.
  EXPECT_EQ(sanitizeUtf8("a\xE2\x82"
                         "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TextHelpers, Utf16LengthsAndConversion) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xE2\x80\xA6"), 1u);                      // …
  EXPECT_EQ(utf16Length("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 4u);  // a flag: two astral code points
  const std::string mixed = "a\xE2\x80\x99\xF0\x9F\x98\x80";
  EXPECT_EQ(toUtf16(mixed), u"a\u2019\U0001F600");
  EXPECT_EQ(fromUtf16(toUtf16(mixed)), mixed);
  EXPECT_EQ(fromUtf16(std::u16string(1, static_cast<char16_t>(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(TextHelpers, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  \t\nDE \r\n"), "DE");
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80"
                 "Berlin\xEF\xBB\xBF"),
            "Berlin");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
}

}  // namespace
}  // namespace quillmere::text
