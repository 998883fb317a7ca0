/*
 * Checks the user's server choice and turns it into the JSON command for the pipe, refusing bad
 * input before anything is sent.
 */
#include "service/vpn_commands.h"

#include <charconv>

#include "core/errors.h"

namespace quillmere::service {

std::optional<std::int64_t> VpnCommands::parseServerId(std::string_view text) {
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12a" parses as 12 but stops before the end, while a number beyond 64
  // bits reaches the end with an error code.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool VpnCommands::isCountryCode(std::string_view text) {
  return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

bool VpnCommands::isSessionEpoch(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

json::Json VpnCommands::connect(const DesktopVpnConnectRequest& request) {
  const std::optional<std::int64_t> id = parseServerId(request.serverId);
  // Zero and negative ids parse well and are refused only here.
  if (!id || *id <= 0 || !isCountryCode(request.countryCode)) {
    throw FormatError("Invalid server selection");
  }
  json::Json command = json::Json::object();
  command["cmd"] = request.isSwitch ? "SWITCH" : "CONNECT";
  command["server_id"] = *id;
  command["country"] = request.countryCode;
  command["kill_switch"] = request.killSwitch;
  command["dns_protection"] = request.dnsProtection;
  return command;
}

}  // namespace quillmere::service
