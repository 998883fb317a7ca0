/*
 * Turns the text printed by ping, trace and adapter-statistics programs into numbers. The readers
 * keep no state and report what they cannot read as an absent value, or as zeros for the adapter
 * totals. The ping reader searches for a known marker and hands its position to a strict matcher
 * that walks an index forward; the trace reader goes line by line and keeps the largest hop. Digit
 * runs end in parseDecimalInteger, which refuses overflow, so an absurdly long number cannot wrap
 * into a plausible one.
 */
#include "platform/probe_output_parsers.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "core/text/text.h"

namespace quillmere::platform {

// The whole text must be the number: "+42" gives 42, while "42ms", an empty text and a value
// beyond 64 bits give none. The plus is dropped by hand because from_chars accepts only a minus
// sign.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

AdapterTotals parseAdapterTotals(std::string_view output) {
  const std::string trimmed = text::trim(output);
  std::vector<std::string_view> pieces;
  std::string_view rest(trimmed);
  for (;;) {
    const std::size_t space = rest.find(' ');
    // With no space left, substr takes the whole remainder, so the last piece is stored before the
    // loop ends. Two spaces in a row yield an empty piece, which later counts as 0: "10", two
    // spaces and "20" give 10 and 0.
    pieces.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (pieces.size() < 2) return {};
  return {parseDecimalInteger(pieces[0]).value_or(0), parseDecimalInteger(pieces[1]).value_or(0)};
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at]))
    ++at;
  return at;
}
std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at]))
    ++at;
  return at;
}
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

std::optional<int> toInt(std::string_view digits) {
  const std::optional<std::int64_t> value = parseDecimalInteger(digits);
  // Callers pass runs of digits, so only the upper bound needs a check before narrowing.
  if (!value || *value > INT32_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

// "Average\s*=\s*(\d+)ms" at `at`.
std::optional<int> windowsAverageAt(std::string_view text, std::size_t at) {
  std::size_t i = skipSpaces(text, at + 7);
  if (i >= text.size() || text[i] != '=') return std::nullopt;
  i = skipSpaces(text, i + 1);
  const std::size_t digits = i;
  i = skipDigits(text, i);
  // The unit must touch the digits: "Average = 13ms" gives 13, "Average = 13 ms" is refused.
  if (i == digits || !startsWith(text, i, "ms")) return std::nullopt;
  return toInt(text.substr(digits, i - digits));
}

// "min/avg/max[/mdev|/stddev] = MIN/AVG[.fraction]/" at `at`, the average cut to whole units.
std::optional<int> unixAverageAt(std::string_view text, std::size_t at) {
  std::size_t i = at + 11;
  if (startsWith(text, i, "/mdev")) {
    i += 5;
  } else if (startsWith(text, i, "/stddev")) {
    i += 7;
  }
  if (!startsWith(text, i, " = ")) return std::nullopt;
  i += 3;
  const std::size_t minimum = i;
  while (i < text.size() && (isDigit(text[i]) || text[i] == '.'))
    ++i;
  if (i == minimum || i >= text.size() || text[i] != '/') return std::nullopt;
  // With "rtt min/avg/max/mdev = 11.2/13.9/15.0/1.1 ms" the minimum 11.2 is already passed; the
  // digits from here are 13, and the .9 is stepped over but left out, so the result is 13.
  const std::size_t digits = ++i;
  i = skipDigits(text, i);
  if (i == digits) return std::nullopt;
  const std::size_t end = i;
  if (i < text.size() && text[i] == '.') i = skipDigits(text, i + 1);
  if (i >= text.size() || text[i] != '/') return std::nullopt;
  return toInt(text.substr(digits, end - digits));
}

// The hop number of one line of a trace, or 0.
std::int64_t hopOfLine(std::string_view line) {
  if (line.empty()) return 0;
  std::size_t i = skipSpaces(line, 0);
  const bool indented = i > 0;
  const std::size_t digits = i;
  i = skipDigits(line, i);
  if (i == digits) return 0;
  const std::string_view number = line.substr(digits, i - digits);
  // tracert and traceroute: indented hop number, then white space.
  if (indented && i < line.size() && isSpace(line[i]))
    return parseDecimalInteger(number).value_or(0);
  // tracepath: "12:" or " 1?:", then white space.
  if (i < line.size() && line[i] == '?') ++i;
  // A question mark has been skipped by now, so "12:" and "12?:" both arrive here. The bound keeps
  // the look behind the colon inside the line.
  if (i + 1 < line.size() && line[i] == ':' && isSpace(line[i + 1])) {
    return parseDecimalInteger(number).value_or(0);
  }
  return 0;
}

}  // namespace

std::optional<int> parsePingAverageMs(std::string_view output) {
  for (std::size_t at = output.find("Average"); at != std::string_view::npos;
       at = output.find("Average", at + 1)) {
    if (auto value = windowsAverageAt(output, at)) return value;
  }
  for (std::size_t at = output.find("min/avg/max"); at != std::string_view::npos;
       at = output.find("min/avg/max", at + 1)) {
    // The position is tested first, since at - 4 would wrap round near the start of the text.
    const bool named = (at >= 4 && output.substr(at - 4, 4) == "rtt ") ||
                       (at >= 11 && output.substr(at - 11, 11) == "round-trip ");
    if (!named) continue;
    if (auto value = unixAverageAt(output, at)) return value;
  }
  return std::nullopt;
}

std::optional<int> parseHopCount(std::string_view output) {
  std::int64_t largest = 0;
  while (!output.empty()) {
    const std::size_t feed = output.find('\n');
    // Taking the maximum makes repeated hop numbers and lines without one (0) harmless.
    largest = std::max(largest, hopOfLine(output.substr(0, feed)));
    output = feed == std::string_view::npos ? std::string_view() : output.substr(feed + 1);
  }
  if (largest < 1 || largest > INT32_MAX) return std::nullopt;
  return static_cast<int>(largest);
}

}  // namespace quillmere::platform
