/*
 * Checks the text helpers against exact expected results, mostly as tables of input and output.
 * Byte escapes spell out the UTF-8 where the exact bytes matter. The cases share no state, so each
 * test stands alone. Ill-formed input is never an error here: it comes out as U+FFFD, and the text
 * around it survives.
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
  // E2 82 is the start of a valid sequence, so it is replaced as one part. A0 can never follow ED,
  // so ED A0 80 falls into three parts of one byte, each with its own U+FFFD.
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
  // The literal is split because "\x82b" would be read as one longer hex escape.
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
  // A high surrogate without its partner becomes U+FFFD, and the unit after it is kept.
  EXPECT_EQ(fromUtf16(std::u16string(1, static_cast<char16_t>(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(TextHelpers, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("  \t\nDE \r\n"), "DE");
  // U+00A0 and U+3000 go at the front and U+FEFF at the end, although Unicode does not class
  // U+FEFF as white space.
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80"
                 "Berlin\xEF\xBB\xBF"),
            "Berlin");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(TextHelpers, DisplayTextAndTerminalEscapes) {
  struct Case {
    std::string in;
    std::string shown;
    std::string terminal;
  };
  const std::vector<Case> cases = {
      {"Paris", "Paris", "Paris"},
      {"a\r\nb", "a b", "a\\u000D\nb"},
      {"\tlead and trail\n", "lead and trail", "\\u0009lead and trail\n"},
      {"x\x1b[31my", "x[31my", "x\\u001B[31my"},
      {"\u202E"
       "abc\u202C",
       "abc", "\\u202Eabc\\u202C"},
      {"a\u2028b\u2029 c", "a b c", "a\\u2028b\\u2029 c"},
      {"\xC2\x9B"
       "2J\xC2\x85z",
       "2J z", "\\u009B2J\\u0085z"},
      {"bad \xFF byte", "bad \uFFFD byte", "bad \uFFFD byte"},
      {"Zürich · 東京", "Zürich · 東京", "Zürich · 東京"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayText(c.in), c.shown) << c.in;
    EXPECT_EQ(escapeForTerminal(c.in), c.terminal) << c.in;
  }
}

}  // namespace
}  // namespace quillmere::text
