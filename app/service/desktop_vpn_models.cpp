#include "service/desktop_vpn_models.h"

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/text/text.h"

namespace quillmere::service {

namespace {

std::optional<std::string> textOrAbsent(const json::Json& object, std::string_view key) {
  json::Member<std::string> member = json::readText(object, key);
  if (member.isWrongType()) {
    throw FormatError("Invalid service event member " + std::string(key));
  }
  return member.value;
}

// The same check for a member whose value is not kept, without copying it.
void checkText(const json::Json& object, std::string_view key) {
  const json::Json* value = json::member(object, key);
  if (value != nullptr && !value->is_null() && !value->is_string()) {
    throw FormatError("Invalid service event member " + std::string(key));
  }
}

// A number cut towards zero; absent is 0.
std::int64_t wholeNumber(const json::Json& object, std::string_view key) {
  const json::Json* value = json::member(object, key);
  if (value == nullptr || value->is_null()) return 0;
  if (json::isInteger(*value)) return value->get<std::int64_t>();
  if (!value->is_number()) {
    throw FormatError("Invalid service status member " + std::string(key));
  }
  const double number = std::trunc(value->get<double>());
  // Out of range (an unsigned value beyond 64 signed bits, or a huge double): not a usable count.
  if (!(number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)) {
    throw FormatError("Invalid service status member " + std::string(key));
  }
  return static_cast<std::int64_t>(number);
}

}  // namespace

DesktopVpnStatusSnapshot parseDesktopVpnStatus(const json::Json& status) {
  json::Member<bool> protection = json::readBoolean(status, "protection_active");
  if (!protection.value) throw FormatError("Missing service protection state");

  const std::string state = text::toUpperAscii(textOrAbsent(status, "state").value_or(""));
  DesktopVpnStatusSnapshot snapshot;
  if (state == "CONNECTING") {
    snapshot.state = DesktopVpnTunnelState::connecting;
  } else if (state == "CONNECTED") {
    snapshot.state = DesktopVpnTunnelState::connected;
  } else if (state == "DISCONNECTING") {
    snapshot.state = DesktopVpnTunnelState::disconnecting;
  } else if (state == "ERROR") {
    snapshot.state = DesktopVpnTunnelState::error;
  } else if (state == "DISCONNECTED") {
    snapshot.state = DesktopVpnTunnelState::disconnected;
  } else {
    throw FormatError("Unknown VPN service state");
  }

  snapshot.server = textOrAbsent(status, "server");
  json::Member<std::int64_t> serverId = json::readInteger(status, "server_id");
  if (serverId.isWrongType()) throw FormatError("Invalid service status member server_id");
  snapshot.serverId = serverId.value;
  snapshot.protectionActive = *protection.value;
  snapshot.uptime = std::chrono::seconds(wholeNumber(status, "uptime"));
  snapshot.bytesIn = wholeNumber(status, "bytes_in");
  snapshot.bytesOut = wholeNumber(status, "bytes_out");
  return snapshot;
}

DesktopVpnEventPtr mapDesktopVpnEvent(const json::Json& event) {
  const std::string kind = textOrAbsent(event, "event").value_or("");
  if (kind == "CONNECTING") {
    checkText(event, "server");
    return std::make_shared<DesktopVpnConnecting>();
  }
  if (kind == "CONNECTED") {
    std::optional<std::string> server = textOrAbsent(event, "server");
    std::optional<std::string> ip = textOrAbsent(event, "ip");
    checkText(event, "proto");
    std::optional<std::string> epoch = textOrAbsent(event, "session_epoch");
    return std::make_shared<DesktopVpnConnected>(server.value_or(""), std::move(ip),
                                                 std::move(epoch));
  }
  if (kind == "DISCONNECTED") {
    return std::make_shared<DesktopVpnDisconnected>(textOrAbsent(event, "reason"));
  }
  if (kind == "ERROR") {
    std::optional<std::string> message = textOrAbsent(event, "message");
    const bool protection = json::readBoolean(event, "protection_active").value == true;
    // The service's own words are shown to the user: as plain text on one line.
    return std::make_shared<DesktopVpnError>(
        text::displayText(message.value_or("VPN tunnel error")), protection);
  }
  if (kind == "STATUS") {
    parseDesktopVpnStatus(event);
    return std::make_shared<DesktopVpnStatusEvent>();
  }
  if (kind == "LOG") {
    checkText(event, "line");
    return std::make_shared<DesktopVpnLog>();
  }
  return std::make_shared<DesktopVpnUnknownEvent>();
}

}  // namespace quillmere::service
