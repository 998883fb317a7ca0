#include "service/service_protocol.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text/text.h"

namespace quillmere::service {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed sequence with lead byte `lead` at `at`, or of the maximal
// ill-formed subsequence there (then `valid` is false): the Unicode practice for U+FFFD.
std::size_t sequenceAt(std::string_view bytes, std::size_t at, bool& valid) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    const auto next = at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
    if (at + i >= bytes.size() || next < lower || next > upper) {
      valid = false;
      return i;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  valid = true;
  return needed + 1;
}

// Eight bytes at `p`, in memory order whatever the machine's byte order.
std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
constexpr std::uint64_t kFeeds = kLowBits * '\n';

}  // namespace

std::string_view LineDecoder::scan(std::string_view bytes) {
  feeds_.clear();
  units_ = 0;
  std::size_t unitsAtFeed = 0;
  bool repairing = false;      // an ill-formed part was met: the text is built in repaired_
  std::size_t copiedUpTo = 0;  // bytes before this are in repaired_ (while repairing)
  const std::size_t size = bytes.size();
  const char* data = bytes.data();
  // Offsets in the text run ahead of those in the bytes by `shift` once parts are replaced.
  std::ptrdiff_t shift = 0;
  std::size_t at = 0;
  while (at < size) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: ASCII bytes other than line feeds are skipped up to the first
    // byte that needs a look of its own.
    if (at + 16 <= size) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const unsigned special = static_cast<unsigned>(
          _mm_movemask_epi8(chunk) | _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))));
      if (special == 0) {
        units_ += 16;
        at += 16;
        continue;
      }
      const auto plain = static_cast<std::size_t>(__builtin_ctz(special));
      units_ += plain;
      at += plain;
    }
#endif
    // Eight ASCII bytes without a line feed at a time (with SSE2, at the end of the read).
    if (at + 8 <= size) {
      const std::uint64_t word = load8(data + at);
      const std::uint64_t feedsAt = word ^ kFeeds;
      const bool hasFeed = ((feedsAt - kLowBits) & ~feedsAt & kHighBits) != 0;
      if ((word & kHighBits) == 0 && !hasFeed) {
        units_ += 8;
        at += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(data[at]);
    if (c < 0x80) {
      if (c == '\n') {
        feeds_.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift));
        unitsAtFeed = units_ + 1;
      }
      ++units_;
      ++at;
      continue;
    }
    bool valid = false;
    const std::size_t length = sequenceAt(bytes, at, valid);
    if (valid) {
      units_ += length == 4 ? 2 : 1;
    } else {
      if (!repairing) {
        repairing = true;
        repaired_.clear();
      }
      repaired_.append(data + copiedUpTo, at - copiedUpTo);
      repaired_.append(kReplacement, 3);
      copiedUpTo = at + length;
      shift += 3 - static_cast<std::ptrdiff_t>(length);
      ++units_;
    }
    at += length;
  }
  unitsAfterFeed_ = units_ - unitsAtFeed;
  if (!repairing) return bytes;
  repaired_.append(data + copiedUpTo, size - copiedUpTo);
  return repaired_;
}

std::string_view LineDecoder::trimmed(std::string_view line) {
  // A line of the service starts and ends with a printable character other than a space; only
  // other lines need the full look for white space.
  const auto plain = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!line.empty() && plain(line.front())) {
    if (plain(line.back())) return line;
    // A line that ends in CR LF.
    if (line.size() >= 2 && line.back() == '\r' && plain(line[line.size() - 2])) {
      return line.substr(0, line.size() - 1);
    }
  }
  return text::trimView(line);
}

json::Json LineDecoder::parse(std::string_view line) {
  return json::Json::parse(line.begin(), line.end(), nullptr, false);
}

LineDecoder::Result LineDecoder::feed(std::string_view bytes) {
  Result result;
  result.overLimit = !feedLines(bytes, [&result](json::Json* object) {
    result.items.push_back(object != nullptr ? Item(std::move(*object)) : Item());
  });
  return result;
}

std::string eventKindForLog(const json::Json& object) {
  const json::Json* kind = json::member(object, "event");
  if (kind == nullptr) return "null";
  if (kind->is_string()) return kind->get<std::string>();
  return json::writeCompact(*kind);
}

}  // namespace quillmere::service
