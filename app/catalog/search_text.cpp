/*
 * Folds capitals to small letters one code point at a time; pure ASCII text skips the decoding.
 */
#include "catalog/search_text.h"

#include "core/text/text.h"

namespace quillmere::catalog {

namespace {

char32_t lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x130) return U'i';
  // Capitals are even here and their small letters the next odd number, so setting the low bit
  // leaves small letters unchanged: 0x100 and 0x101 both give 0x101.
  if (c >= 0x100 && c <= 0x137) return c | 1U;
  // The parity is reversed here: 0x139 gives 0x13A.
  if (c >= 0x139 && c <= 0x148) return (c & 1U) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1U;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1U) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string searchLower(std::string_view utf8) {
  if (isAscii(utf8)) return text::toLowerAscii(utf8);
  std::u32string points = text::decodeUtf8(utf8);
  for (char32_t& c : points)
    c = lower(c);
  return text::encodeUtf8(points);
}

}  // namespace quillmere::catalog
