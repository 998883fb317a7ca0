#include "core/text/text.h"

#include <cstdint>

namespace quillmere::text {

namespace {

// Appends one code point decoded at `pos`, advancing `pos` past it or past the maximal ill-formed
// subsequence that starts there (the Unicode recommended practice for U+FFFD substitution).
char32_t decodeOne(std::string_view bytes, std::size_t& pos) {
  // The caller must pass `pos` below the size, because the lead byte is read unchecked. The cast
  // to unsigned keeps bytes from 0x80 up from comparing as negative.
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byteAt(pos++);
  if (lead < 0x80) return lead;
  int needed = 0;
  char32_t value = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0Fu;
    // After E0, a second byte below A0 would encode a value under 0x800, which has a shorter form.
    // After ED, one above 9F would give a surrogate: ED A0 80 would be U+D800.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07u;
    // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is U+10FFFF,
    // the last code point.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return kReplacementCharacter;
  }
  for (int i = 0; i < needed; ++i) {
    if (pos >= bytes.size()) return kReplacementCharacter;
    const unsigned char next = byteAt(pos);
    // The byte that does not fit is not consumed, so it starts the next call: E2 41 gives U+FFFD
    // and then 'A'.
    if (next < lower || next > upper) return kReplacementCharacter;
    // The narrowed bounds hold for the second byte only.
    lower = 0x80;
    upper = 0xBF;
    // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3Fu);
    ++pos;
  }
  return value;
}

void appendUtf8(std::string& out, char32_t c) {
  // Must come before the length is chosen, so that the replacement is written in its own three
  // bytes.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::u32string decodeUtf8(std::string_view bytes) {
  std::u32string out;
  // An upper bound, since each code point uses up at least one byte.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size())
    out.push_back(decodeOne(bytes, pos));
  return out;
}

std::string encodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t c : codePoints)
    appendUtf8(out, c);
  return out;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single bad byte such as FF grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size())
    appendUtf8(out, decodeOne(bytes, pos));
  return out;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t pos = 0;
  // Counts by the same split as toUtf16, so the result equals the size of its output.
  while (pos < utf8.size())
    units += decodeOne(utf8, pos) >= 0x10000 ? 2u : 1u;
  return units;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = decodeOne(utf8, pos);
    if (c >= 0x10000) {
      // U+1F600 leaves v = 0xF600, whose upper ten bits give D83D and lower ten DE00.
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    // The bounds test stands before the reads of the next unit, so a high surrogate at the very
    // end counts as lone.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u));
      ++i;
    } else {
      appendUtf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

bool isWhitespace(char32_t c) {
  // U+200B lies just outside the 2000 to 200A range, so trimming keeps it.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

namespace {

bool isAsciiWhitespace(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

// The length of the white space code point that `bytes` ends with, or 0. Every non-ASCII white
// space starts with a lead byte, which no decoding ever takes as part of an earlier sequence, so
// matching its encoding at the end is the same as decoding forward.
std::size_t whitespaceSuffix(std::string_view bytes) {
  const auto at = [&](std::size_t fromEnd) {
    return static_cast<unsigned char>(bytes[bytes.size() - fromEnd]);
  };
  if (bytes.empty()) return 0;
  if (at(1) < 0x80) return isAsciiWhitespace(at(1)) ? 1 : 0;
  // These are the only two white space characters with two-byte encodings; the other non-ASCII
  // ones take three.
  if (bytes.size() >= 2 && at(2) == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (bytes.size() >= 3) {
    std::size_t pos = bytes.size() - 3;
    if (static_cast<unsigned char>(bytes[pos]) >= 0xE0 && isWhitespace(decodeOne(bytes, pos)) &&
        pos == bytes.size()) {
      return 3;
    }
  }
  return 0;
}

}  // namespace

std::string_view trimView(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[begin]);
    if (c < 0x80) {
      if (!isAsciiWhitespace(c)) break;
      ++begin;
      continue;
    }
    // Decodes on a copy, so `begin` stays in front of a character that is not white space.
    std::size_t pos = begin;
    if (!isWhitespace(decodeOne(utf8, pos))) break;
    begin = pos;
  }
  // When everything was white space, `begin` equals the size and `rest` is empty, which ends the
  // loop below at once.
  std::string_view rest = utf8.substr(begin);
  for (std::size_t cut = whitespaceSuffix(rest); cut > 0; cut = whitespaceSuffix(rest))
    rest.remove_suffix(cut);
  return rest;
}

std::string trim(std::string_view utf8) {
  return std::string(trimView(utf8));
}

bool isLayoutControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

bool separatesWords(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string displayText(std::string_view utf8) {
  // Printable ASCII alone (the usual service message) stays as it is.
  bool printable = true;
  for (const char c : utf8)
    printable &= c >= ' ' && c < '\x7F';
  if (printable) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  bool pendingSpace = false;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = decodeOne(utf8, pos);
    if (separatesWords(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (isLayoutControl(c)) continue;
    if (pendingSpace && c != ' ' && out.back() != ' ') out.push_back(' ');
    pendingSpace = false;
    appendUtf8(out, c);
  }
  return out;
}

std::string escapeForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = decodeOne(utf8, pos);
    if (c == '\n' || !isLayoutControl(c)) {
      appendUtf8(out, c);
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out.push_back(kHex[(c >> shift) & 0xF]);
  }
  return out;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte sequences are all 0x80 or above, so they pass unchanged and UTF-8 stays
  // intact, whatever the locale.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace quillmere::text
