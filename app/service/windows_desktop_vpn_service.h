// The facade over the service bridge and the network probes. The service's event objects are
// decoded once, as they arrive, into one typed stream that every listener shares; the reply to a
// status request is taken from that same decode.
#pragma once

#include <functional>
#include <memory>

#include "service/desktop_vpn_service.h"
#include "service/network_stats.h"
#include "service/vpn_service_bridge.h"

namespace quillmere::service {

class WindowsDesktopVpnService final
    : public DesktopVpnService,
      public std::enable_shared_from_this<WindowsDesktopVpnService> {
 public:
  using EventDecoder = std::function<DecodedDesktopVpnEvent(const json::Json&)>;

  // `decode` turns each event object into its typed event (a seam for tests).
  WindowsDesktopVpnService(std::shared_ptr<VpnServiceBridge> bridge,
                           std::shared_ptr<WindowsNetworkStats> stats,
                           EventDecoder decode = decodeDesktopVpnEvent);
  ~WindowsDesktopVpnService() override;

  async::Future<bool> isAvailable() override;
  async::Future<void> connect(DesktopVpnConnectRequest request) override;
  async::Future<void> disconnect() override;
  async::Future<std::optional<DesktopVpnStatusSnapshot>> status() override;
  async::Stream<DesktopVpnEventPtr> events() override;
  async::Future<void> sendSessionTimeout(std::string sessionEpoch) override;
  async::Future<DesktopVpnTelemetry> telemetry() override;
  async::Future<std::optional<int>> ping(std::string host) override;
  async::Future<std::optional<int>> hopCount(std::string host) override;
  // Disposes the bridge and, through it, the pipe; the probes are not touched.
  void dispose() override;

  // The reference is valid only while this object lives; copy the pointer to hold the bridge
  // longer.
  const std::shared_ptr<VpnServiceBridge>& bridge() const { return bridge_; }

 private:
  std::shared_ptr<VpnServiceBridge> bridge_;
  std::shared_ptr<WindowsNetworkStats> stats_;
  struct Decoding;
  // The typed events, fed by the one subscription to the bridge's event objects; it ends when
  // they end.
  std::shared_ptr<Decoding> decoding_;
  async::Subscription source_;
};

}  // namespace quillmere::service
