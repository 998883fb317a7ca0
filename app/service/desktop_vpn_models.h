// The service as the connection controller sees it: typed events, status snapshots, the connect
// request and the traffic totals.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/json/json.h"

namespace quillmere::service {

struct DesktopVpnConnectRequest {
  std::string serverId;
  std::string countryCode;
  bool killSwitch = false;
  bool dnsProtection = false;
  bool isSwitch = false;
  bool operator==(const DesktopVpnConnectRequest&) const = default;
};

enum class DesktopVpnTunnelState { connecting, connected, disconnecting, disconnected, error };

struct DesktopVpnStatusSnapshot {
  DesktopVpnTunnelState state = DesktopVpnTunnelState::disconnected;
  std::optional<std::string> server;
  std::optional<std::int64_t> serverId;
  bool protectionActive = false;
  std::chrono::seconds uptime{0};
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;
  bool operator==(const DesktopVpnStatusSnapshot&) const = default;
};

struct DesktopVpnTelemetry {
  std::int64_t downBytes = 0;
  std::int64_t upBytes = 0;
  bool operator==(const DesktopVpnTelemetry&) const = default;
};

// The common base of the service's events. Events are immutable; listeners receive them shared.
class DesktopVpnEvent {
 public:
  virtual ~DesktopVpnEvent() = default;

 protected:
  DesktopVpnEvent() = default;
};

using DesktopVpnEventPtr = std::shared_ptr<const DesktopVpnEvent>;

class DesktopVpnConnecting final : public DesktopVpnEvent {};

class DesktopVpnConnected final : public DesktopVpnEvent {
 public:
  DesktopVpnConnected(std::string serverValue, std::optional<std::string> ipValue,
                      std::optional<std::string> sessionEpochValue)
      : server(std::move(serverValue)),
        ip(std::move(ipValue)),
        sessionEpoch(std::move(sessionEpochValue)) {}
  const std::string server;
  const std::optional<std::string> ip;
  const std::optional<std::string> sessionEpoch;
};

class DesktopVpnDisconnected final : public DesktopVpnEvent {
 public:
  explicit DesktopVpnDisconnected(std::optional<std::string> reasonValue)
      : reason(std::move(reasonValue)) {}
  const std::optional<std::string> reason;
};

class DesktopVpnError final : public DesktopVpnEvent {
 public:
  DesktopVpnError(std::string messageValue, bool protectionActiveValue)
      : message(std::move(messageValue)), protectionActive(protectionActiveValue) {}
  // The service refused the location itself: it is unavailable, or no longer in the country it
  // was asked for (the service says so in its message).
  bool rejectsSelectedServer() const {
    return message.starts_with("Selected server is unavailable") ||
           message.find("no longer matches the selected country") != std::string::npos;
  }
  const std::string message;
  const bool protectionActive;
};

// A STATUS the service sent, with the snapshot parsed from it when it was decoded.
class DesktopVpnStatusEvent final : public DesktopVpnEvent {
 public:
  explicit DesktopVpnStatusEvent(DesktopVpnStatusSnapshot snapshotValue)
      : snapshot(std::move(snapshotValue)) {}
  const DesktopVpnStatusSnapshot snapshot;
};
class DesktopVpnLog final : public DesktopVpnEvent {};
class DesktopVpnUnknownEvent final : public DesktopVpnEvent {};

// One event object decoded: its typed event, or why it has none.
struct DecodedDesktopVpnEvent {
  DesktopVpnEventPtr event;    // none when the object does not map
  std::exception_ptr failure;  // then the FormatError that says why
  // A STATUS whose "security_ready" is exactly true and whose "protocol_version" is 2: a status
  // the application uses (its snapshot, or the failure of its parse).
  bool usableStatus = false;
};

// The typed event of one event object, read in one pass over its members, never throwing.
DecodedDesktopVpnEvent decodeDesktopVpnEvent(const json::Json& event);

// The typed event of one event object. FormatError when a member has the wrong type or a status
// does not parse.
DesktopVpnEventPtr mapDesktopVpnEvent(const json::Json& event);

// The snapshot of a STATUS object. FormatError "Missing service protection state" or "Unknown VPN
// service state", or when a member has the wrong type.
DesktopVpnStatusSnapshot parseDesktopVpnStatus(const json::Json& status);

}  // namespace quillmere::service
