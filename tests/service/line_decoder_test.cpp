// The line decoder against the plain reading of its rules: each read decoded on its own with
// U+FFFD for ill-formed parts, pending text counted in UTF-16 units against the limit, lines cut
// at line feeds, Unicode white space trimmed, blank lines skipped.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/text.h"
#include "service/service_protocol.h"

namespace quillmere::service {
namespace {

// White space trimmed a code point at a time; the result as well-formed UTF-8.
std::string trimmedCodePoints(std::string_view bytes) {
  const std::u32string points = text::decodeUtf8(bytes);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && text::isWhitespace(points[begin]))
    ++begin;
  while (end > begin && text::isWhitespace(points[end - 1]))
    --end;
  return text::encodeUtf8(std::u32string_view(points).substr(begin, end - begin));
}

// The rules written out directly, a code point at a time.
class ReferenceDecoder {
 public:
  LineDecoder::Result feed(std::string_view bytes) {
    LineDecoder::Result result;
    pending_ += text::sanitizeUtf8(bytes);
    if (text::utf16Length(pending_) > kMaxPendingChars) {
      result.overLimit = true;
      return result;
    }
    for (std::size_t feed = pending_.find('\n'); feed != std::string::npos;
         feed = pending_.find('\n')) {
      const std::string line = trimmedCodePoints(std::string_view(pending_).substr(0, feed));
      pending_.erase(0, feed + 1);
      if (line.empty()) continue;
      std::optional<json::Json> value = json::parse(line);
      result.items.push_back(value && value->is_object() ? value : std::nullopt);
    }
    return result;
  }
  const std::string& pending() const { return pending_; }

 private:
  std::string pending_;
};

// Pieces that meet every branch: JSON, line ends, ASCII and Unicode white space at the ends of
// lines, ill-formed and multi-byte sequences (also cut by a read), long runs of plain bytes.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = {
      "{\"event\":\"LOG\",\"line\":\"",
      "\"}",
      "{\"event\":\"STATUS\",\"state\":\"CONNECTED\",\"protection_active\":true}",
      "\n",
      "\r\n",
      "\r",
      " ",
      "\t",
      "\xC2\xA0",          // no-break space
      "\xC2\x85",          // next line
      "\xE3\x80\x80",      // ideographic space
      "\xE2\x80\xA8",      // line separator
      "\xEF\xBB\xBF",      // byte order mark
      "\xE1\x9A\x80",      // ogham space mark
      "\xC3\xBC",          // ü
      "\xF0\x9F\x98\x80",  // one code point, two UTF-16 units
      "\xE2\x82",          // cut short
      "\xFF",
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\x80",
      "[1,2]",
      "garbage",
      "abcdefghijklmnopqrstuvwxyz0123456789",
  };
  return all;
}

TEST(LineDecoder, AgreesWithThePlainReadingOfItsRules) {
  std::mt19937 random(20251221);
  for (int stream = 0; stream < 3000; ++stream) {
    std::string bytes;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i)
      bytes += pieces()[random() % pieces().size()];
    // Near the limit, in one-unit and in two-unit code points.
    if (stream % 50 == 0) bytes += std::string(8000 + random() % 400, 'x');
    const std::size_t emoji = stream % 50 == 25 ? 4000 + random() % 200 : 0;
    for (std::size_t i = 0; i < emoji; ++i)
      bytes += "\xF0\x9F\x98\x80";

    LineDecoder decoder;
    ReferenceDecoder reference;
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t read = 1 + random() % 40;
      const std::string_view chunk = std::string_view(bytes).substr(at, read);
      at += chunk.size();
      const LineDecoder::Result got = decoder.feed(chunk);
      const LineDecoder::Result want = reference.feed(chunk);
      ASSERT_EQ(got.overLimit, want.overLimit) << "stream " << stream;
      if (got.overLimit) break;
      ASSERT_EQ(got.items, want.items) << "stream " << stream;
      ASSERT_EQ(decoder.pending(), reference.pending()) << "stream " << stream;
    }
  }
}

TEST(TrimView, CutsAtTheSameCodePointsWithoutCopying) {
  const std::vector<std::string> cases = {
      "", "   ", " \t\r\n a b \r", "\xC2\xA0x\xC2\xA0", "\xE3\x80\x80\xEF\xBB\xBF",
      // A cut sequence before white space: the lead stands alone, the space still goes.
      "x\xE2\xE2\x80\x80", "\xC2\x85\xC2", "\xE2\x80\xA8\xF0\x9F\x98\x80 ",
      // Not white space: U+200B and a continuation byte that only looks like the end of one.
      "\xE2\x80\x8B", "\x80\x80\xA0"};
  for (const std::string& value : cases) {
    const std::string_view view = text::trimView(value);
    EXPECT_EQ(text::sanitizeUtf8(view), trimmedCodePoints(value)) << value;
    EXPECT_TRUE(view.empty() || (view.data() >= value.data() &&
                                 view.data() + view.size() <= value.data() + value.size()));
  }
}

}  // namespace
}  // namespace quillmere::service
