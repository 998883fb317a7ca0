// The service of the picture tour: a facade that behaves like a healthy service on a fixed script,
// so the real connection controller connects, measures and drops on the tour's own clock. Its
// traffic totals grow at fixed rates with a small fixed wave, its round trips and hop count are
// fixed, and every time is a reading of the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/async/stream.h"
#include "core/async/timer.h"
#include "service/desktop_vpn_service.h"

namespace quillmere::tour {

class TourVpnService final : public service::DesktopVpnService {
 public:
  // How long the service takes from CONNECT to its CONNECTING and CONNECTED events.
  static constexpr std::chrono::milliseconds kConnectingAfter{300};
  static constexpr std::chrono::milliseconds kConnectedAfter{1200};
  // How long the service takes to confirm a disconnect.
  static constexpr std::chrono::milliseconds kDisconnectedAfter{800};

  async::Future<bool> isAvailable() override;
  async::Future<void> connect(service::DesktopVpnConnectRequest request) override;
  async::Future<void> disconnect() override;
  async::Future<std::optional<service::DesktopVpnStatusSnapshot>> status() override;
  async::Stream<service::DesktopVpnEventPtr> events() override { return events_.stream(); }
  async::Future<void> sendSessionTimeout(std::string sessionEpoch) override;
  async::Future<service::DesktopVpnTelemetry> telemetry() override;
  async::Future<std::optional<int>> ping(std::string host) override;
  async::Future<std::optional<int>> hopCount(std::string host) override;
  void dispose() override;

  // The tunnel drops while the service's protection still holds traffic.
  void dropTunnel();
  // The next CONNECT is answered by an ERROR of the VPN engine, with nothing held.
  void failNextConnect() { failNext_ = true; }
  // While held, a tunnel coming up stays connecting and a disconnect stays unconfirmed (the tour
  // draws those states on a clock that moves); releasing lets each end as it would have.
  void hold(bool on);

 private:
  enum class Tunnel { down, coming, up, lost };

  async::StreamController<service::DesktopVpnEventPtr> events_;
  async::Timer connecting_;
  async::Timer connected_;
  async::Timer disconnected_;
  bool failNext_ = false;
  bool held_ = false;
  std::function<void()> heldConnected_;
  std::function<void()> heldDisconnected_;
  Tunnel tunnel_ = Tunnel::down;
  std::optional<std::int64_t> serverId_;
  std::int64_t upSinceMicros_ = 0;
  int pings_ = 0;
};

}  // namespace quillmere::tour
