// Text helpers: UTF-8 decoding with replacement characters, UTF-16 lengths and conversion,
// trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes UTF-8; every maximal ill-formed subsequence becomes one U+FFFD.
std::u32string decodeUtf8(std::string_view bytes);
// Encodes code points as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
std::string encodeUtf8(std::u32string_view codePoints);
// Well-formed UTF-8 for any byte sequence, with U+FFFD in place of ill-formed parts.
std::string sanitizeUtf8(std::string_view bytes);

// The number of UTF-16 code units of the decoded text.
std::size_t utf16Length(std::string_view utf8);
std::u16string toUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view utf16);

// Unicode white space (and U+FEFF) removed from both ends.
std::string trim(std::string_view utf8);
// The same without a copy: the part of `utf8` between the white space at its ends. ASCII white
// space is found byte by byte; a code point is decoded only where a non-ASCII byte stands at an
// end.
std::string_view trimView(std::string_view utf8);
bool isWhitespace(char32_t c);

// Code points that change how the text around them is laid out or shown rather than being shown
// themselves: C0 and C1 controls (DEL included), the bidi marks, embeddings, overrides and
// isolates, and the line and paragraph separators.
bool isLayoutControl(char32_t c);
// Text from outside (the API, the service) as it may be shown: well-formed UTF-8 without any
// layout control. Line breaks, tabs and the separators become one space where they stand between
// words; every other control is removed.
std::string displayText(std::string_view utf8);
// What a terminal may be given: each layout control other than the line feed written as the six
// characters \uXXXX (valid inside JSON strings too), ill-formed UTF-8 as U+FFFD.
std::string escapeForTerminal(std::string_view utf8);

std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

}  // namespace quillmere::text
