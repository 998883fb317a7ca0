// The one interface through which the application drives the tunnel.
#pragma once

#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "service/desktop_vpn_models.h"

namespace quillmere::service {

class DesktopVpnService {
 public:
  virtual ~DesktopVpnService() = default;

  // The whole link check: true, or a failure (normally a ReadinessException).
  virtual async::Future<bool> isAvailable() = 0;
  // Completes once the command is delivered, not when the tunnel is up.
  virtual async::Future<void> connect(DesktopVpnConnectRequest request) = 0;
  // Completes once the service has confirmed the disconnect.
  virtual async::Future<void> disconnect() = 0;
  // None when the service is not security-ready or speaks another protocol version.
  virtual async::Future<std::optional<DesktopVpnStatusSnapshot>> status() = 0;
  // The service's events, decoded once for all listeners; a malformed event arrives as an error
  // and the stream goes on.
  virtual async::Stream<DesktopVpnEventPtr> events() = 0;
  virtual async::Future<void> sendSessionTimeout(std::string sessionEpoch) = 0;
  virtual async::Future<DesktopVpnTelemetry> telemetry() = 0;
  virtual async::Future<std::optional<int>> ping(std::string host) = 0;
  virtual async::Future<std::optional<int>> hopCount(std::string host) = 0;
  // Closes the pipe and ends the event stream; sends nothing to the service.
  virtual void dispose() = 0;
};

}  // namespace quillmere::service
