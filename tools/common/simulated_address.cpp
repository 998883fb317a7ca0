/*
 * Maps location ids to loopback addresses and picks the addresses out of a text that are not
 * loopback. The search cuts the text into runs of address characters, keeps the runs that are IP
 * literals and drops the loopback ones. IPv6 literals are first expanded into eight numbers, so
 * that different spellings of one address are judged alike.
 */
#include "simulated_address.h"

#include <cstdio>
#include <vector>

#include "core/net/ip_literal.h"

namespace quillmere::tools {

std::string simulatedLocationAddress(std::int64_t id) {
  if (id < 1) return "127.0.0.1";
  if (id % 7 == 0) return "::1";
  // The last part runs from 1 to 254, so no address is a network or broadcast form.
  const std::int64_t n = id - 1;
  // Counts in base 254 for the last part and 256 for the two before it: id 255 gives n = 254, so
  // 127.0.1.1. Addresses repeat after 254 * 65536 ids.
  return "127." + std::to_string(n / (254 * 256) % 256) + "." + std::to_string(n / 254 % 256) +
         "." + std::to_string(n % 254 + 1);
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expands an IPv6 literal into its eight groups; false unless it is one.
bool ipv6Groups(std::string_view text, unsigned (&groups)[8]) {
  if (!net::isIpv6Literal(text)) return false;
  std::string t = lower(text);
  // A trailing IPv4 part becomes two groups.
  const auto lastColon = t.rfind(':');
  const std::string tail = t.substr(lastColon + 1);
  if (net::isIpv4Literal(tail)) {
    unsigned parts[4] = {};
    std::size_t at = 0;
    for (unsigned& p : parts) {
      const auto dot = tail.find('.', at);
      p = static_cast<unsigned>(std::stoul(tail.substr(at, dot - at)));
      at = dot == std::string::npos ? dot : dot + 1;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x:%x", parts[0] << 8 | parts[1],
                  parts[2] << 8 | parts[3]);
    t = t.substr(0, lastColon + 1) + buffer;
  }
  std::vector<std::string> head;
  std::vector<std::string> rest;
  const auto gap = t.find("::");
  auto split = [](const std::string& s, std::vector<std::string>& into) {
    std::size_t at = 0;
    // An empty side of "::" must yield no group; an empty group would make stoul throw.
    while (at <= s.size() && !s.empty()) {
      const auto colon = s.find(':', at);
      into.push_back(s.substr(at, colon - at));
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
  };
  if (gap == std::string::npos) {
    split(t, head);
  } else {
    split(t.substr(0, gap), head);
    split(t.substr(gap + 2), rest);
  }
  // Keeps the writes below inside the array and 8 - rest.size() from wrapping.
  if (head.size() + rest.size() > 8) return false;
  std::size_t i = 0;
  for (const auto& g : head)
    groups[i++] = static_cast<unsigned>(std::stoul(g, nullptr, 16));
  // Fills the gap that "::" stands for: with ::1, groups 0 to 6 become zero and group 7 is 1.
  while (i < 8 - rest.size())
    groups[i++] = 0;
  for (const auto& g : rest)
    groups[i++] = static_cast<unsigned>(std::stoul(g, nullptr, 16));
  return true;
}

}  // namespace

bool isLoopbackAddress(std::string_view address) {
  if (net::isIpv4Literal(address)) return startsWith(address, "127.");
  unsigned g[8] = {};
  if (!ipv6Groups(address, g)) return false;
  for (int i = 0; i < 5; ++i) {
    if (g[i] != 0) return false;
  }
  if (g[5] == 0 && g[6] == 0) return g[7] == 1;  // ::1
  // The high byte of group 6 is the first IPv4 part: 0x7f00 >> 8 is 127.
  return g[5] == 0xffff && (g[6] >> 8) == 127;   // ::ffff:127.x.y.z
}

std::vector<std::string> nonLoopbackAddresses(std::string_view text) {
  auto inToken = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
  };
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!inToken(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && inToken(text[end]))
      ++end;
    std::string_view token = text.substr(at, end - at);
    // A sentence's full stop or a label's colon may follow an address.
    while (!token.empty() && (token.back() == '.' || (token.back() == ':' && token.size() > 1 &&
                                                      token[token.size() - 2] != ':')))
      token.remove_suffix(1);
    if (net::isIpLiteral(token) && !isLoopbackAddress(token)) found.emplace_back(token);
    // Continues after the whole run, including the characters trimmed from it.
    at = end;
  }
  return found;
}

}  // namespace quillmere::tools
