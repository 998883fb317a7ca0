// Builds and checks the connect and switch command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "service/desktop_vpn_models.h"

namespace quillmere::service {

class VpnCommands {
 public:
  // {"cmd":"CONNECT"|"SWITCH","server_id":N,"country":CC,"kill_switch":b,"dns_protection":b}.
  // FormatError "Invalid server selection" unless the request's id is a decimal integer above 0
  // and its country two upper-case ASCII letters. The id is parsed here alone.
  static json::Json connect(const DesktopVpnConnectRequest& request);

  // A decimal integer with an optional sign, fitting 64 bits.
  static std::optional<std::int64_t> parseServerId(std::string_view text);
  static bool isCountryCode(std::string_view text);
  // Exactly 32 lower-case hexadecimal digits.
  static bool isSessionEpoch(std::string_view text);
};

}  // namespace quillmere::service
