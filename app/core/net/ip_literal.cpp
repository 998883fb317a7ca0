/*
 * Checks address text in one left-to-right pass, without converting it to an address. The IPv6
 * check counts 16-bit groups and hands a dotted tail to the IPv4 check.
 */
#include "core/net/ip_literal.h"

namespace quillmere::net {

namespace {
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

bool isIpv4Literal(std::string_view s) {
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = pos;
    int value = 0;
    // Stopping at three digits keeps `value` small; in "1234" the 4 then stands where a dot or the
    // end must be.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3) {
      value = value * 10 + (s[pos] - '0');
      ++pos;
    }
    const std::size_t length = pos - start;
    if (length == 0 || value > 255 || (length > 1 && s[start] == '0')) return false;
    ++parts;
    if (pos == s.size()) return parts == 4;
    if (s[pos] != '.' || parts == 4) return false;
    ++pos;
  }
}

bool isIpv6Literal(std::string_view s) {
  // The longest form is six groups of four digits with colons plus a full IPv4 part: 6 * 5 + 15 =
  // 45.
  if (s.size() < 2 || s.size() > 45) return false;
  int groups = 0;
  bool compressed = false;
  std::size_t pos = 0;
  if (s.starts_with("::")) {
    compressed = true;
    pos = 2;
    if (pos == s.size()) return true;
  } else if (s[0] == ':') {
    return false;
  }
  while (pos < s.size()) {
    // A trailing IPv4 part counts as two groups.
    const std::size_t nextColon = s.find(':', pos);
    const std::string_view rest = s.substr(pos);
    if (nextColon == std::string_view::npos && rest.find('.') != std::string_view::npos) {
      if (!isIpv4Literal(rest)) return false;
      groups += 2;
      pos = s.size();
      break;
    }
    std::size_t length = 0;
    while (pos + length < s.size() && isHex(s[pos + length]))
      ++length;
    if (length == 0 || length > 4) return false;
    ++groups;
    pos += length;
    if (pos == s.size()) break;
    if (s[pos] != ':') return false;
    ++pos;
    if (pos < s.size() && s[pos] == ':') {
      // A second "::" would leave the length of each gap undecided.
      if (compressed) return false;
      compressed = true;
      ++pos;
      if (pos == s.size()) break;
    } else if (pos == s.size()) {
      return false;  // a single trailing colon
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

}  // namespace quillmere::net
