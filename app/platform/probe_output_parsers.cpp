#include "platform/probe_output_parsers.h"

#include <charconv>
#include <regex>
#include <string>
#include <vector>

#include "core/text/text.h"

namespace quillmere::platform {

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
    pieces.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (pieces.size() < 2) return {};
  return {parseDecimalInteger(pieces[0]).value_or(0), parseDecimalInteger(pieces[1]).value_or(0)};
}

std::optional<int> parsePingAverageMs(std::string_view output) {
  const std::string text(output);
  static const std::regex windows(R"(Average\s*=\s*(\d+)ms)");
  static const std::regex unix(
      R"((?:rtt|round-trip) min/avg/max(?:/mdev|/stddev)? = [0-9.]+/([0-9]+)(?:\.[0-9]+)?/)");
  std::smatch match;
  if (std::regex_search(text, match, windows) || std::regex_search(text, match, unix)) {
    const std::optional<std::int64_t> value = parseDecimalInteger(match[1].str());
    if (value && *value <= INT32_MAX) return static_cast<int>(*value);
  }
  return std::nullopt;
}

std::optional<int> parseHopCount(std::string_view output) {
  static const std::regex columns(R"(^\s+(\d+)\s)");
  static const std::regex tracepath(R"(^\s*(\d+)\??:\s)");
  std::int64_t largest = 0;
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    const std::string line(rest.substr(0, feed));
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    std::smatch match;
    if (std::regex_search(line, match, columns) || std::regex_search(line, match, tracepath)) {
      const std::int64_t hop = parseDecimalInteger(match[1].str()).value_or(0);
      if (hop > largest) largest = hop;
    }
  }
  if (largest < 1 || largest > INT32_MAX) return std::nullopt;
  return static_cast<int>(largest);
}

}  // namespace quillmere::platform
