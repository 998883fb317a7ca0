// IP address literals: dotted-quad IPv4 or IPv6 text, never a host
// name.
#pragma once

#include <string_view>

namespace quillmere::net {

// Four decimal parts of 0 to 255 without leading zeros.
bool isIpv4Literal(std::string_view text);
// The text forms of RFC 4291 (with "::" and a trailing IPv4 part); no zone index.
bool isIpv6Literal(std::string_view text);
inline bool isIpLiteral(std::string_view text) {
  return isIpv4Literal(text) || isIpv6Literal(text);
}

}  // namespace quillmere::net
