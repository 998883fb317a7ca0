/*
 * Plays a VPN service from a small state machine: tunnel_ goes from down to coming to up, to lost
 * when the tunnel is dropped, and back to down. connect() and disconnect() return quickly and
 * leave the rest to callbacks on event loop timers, which change the state and send the matching
 * event. While a hold is on, those final callbacks are stored instead of timed, and hold(false)
 * arms them. status() and telemetry() work out their answers from tunnel_, serverId_ and
 * upSinceMicros_ when asked.
 */
#include "tour_service.h"

#include <cmath>
#include <memory>
#include <utility>

#include "core/async/event_loop.h"
#include "simulated_address.h"

namespace quillmere::tour {

namespace {

using service::DesktopVpnTunnelState;

// Start and reading of a session both come from this clock, so traffic grows only as the loop's
// time advances.
std::int64_t nowMicros() {
  return async::EventLoop::current().clock().monotonicMicros();
}

// Bytes moved in `seconds` at `rate` bytes a second, with a slow wave so the rate lines have shape.
std::int64_t bytesAfter(double seconds, double rate, double wave) {
  // The 6.0 cancels the division inside the sine, so the rate at any moment is rate * (1 + wave *
  // cos(seconds / 6)). `wave` has to stay between -1 and 1, or the totals would fall at times. A
  // rate of 2.6e6 with 0.35 swings between 1.69e6 and 3.51e6 bytes a second.
  return static_cast<std::int64_t>(rate * seconds + wave * rate * 6.0 * std::sin(seconds / 6.0));
}

}  // namespace

async::Future<bool> TourVpnService::isAvailable() {
  return async::Future<bool>::value(true);
}

async::Future<void> TourVpnService::connect(service::DesktopVpnConnectRequest request) {
  // The id must start with a decimal number; std::stoll throws otherwise.
  serverId_ = std::stoll(request.serverId);
  // Reading the flag also clears it, so only one connect fails.
  if (std::exchange(failNext_, false)) {
    tunnel_ = Tunnel::down;
    // Uses the same timer as a successful connect, so disconnect() and dispose() cancel a pending
    // failure too.
    connected_ = async::Timer::once(kConnectingAfter, [this] {
      serverId_.reset();
      events_.add(std::make_shared<service::DesktopVpnError>(
          "The VPN engine could not reach this location. Try another one.",
          /*protectionActive=*/false));
    });
    return async::Future<void>::done();
  }
  tunnel_ = Tunnel::coming;
  const std::string address = tools::simulatedLocationAddress(*serverId_);
  connecting_ = async::Timer::once(
      kConnectingAfter, [this] { events_.add(std::make_shared<service::DesktopVpnConnecting>()); });
  // The address is captured by value because the callback runs after this call has returned.
  auto up = [this, address] {
    tunnel_ = Tunnel::up;
    upSinceMicros_ = nowMicros();
    events_.add(std::make_shared<service::DesktopVpnConnected>(
        address, std::string(tools::kSimulatedExitAddress), "tour-session"));
  };
  if (held_) {
    // Only the final step is parked; the CONNECTING event above still goes out on its timer.
    heldConnected_ = up;
  } else {
    connected_ = async::Timer::once(kConnectedAfter, up);
  }
  return async::Future<void>::done();
}

async::Future<void> TourVpnService::disconnect() {
  // Stops armed connect events from arriving after the disconnect was asked for.
  connecting_.cancel();
  connected_.cancel();
  async::Completer<void> confirmed;
  auto down = [this, confirmed] {
    tunnel_ = Tunnel::down;
    serverId_.reset();
    events_.add(std::make_shared<service::DesktopVpnDisconnected>(std::nullopt));
    confirmed.complete();
  };
  if (held_) {
    heldDisconnected_ = down;
  } else {
    disconnected_ = async::Timer::once(kDisconnectedAfter, down);
  }
  return confirmed.future();
}

void TourVpnService::hold(bool on) {
  // Turning the hold on affects later calls only; timers already armed keep running.
  held_ = on;
  if (on) return;
  // The release arms just the remaining part: 1200 - 300 = 900ms for a connect and 400ms for a
  // disconnect. Taking the callbacks out means a second release finds nothing to run.
  if (auto up = std::exchange(heldConnected_, nullptr))
    connected_ = async::Timer::once(kConnectedAfter - kConnectingAfter, up);
  if (auto down = std::exchange(heldDisconnected_, nullptr))
    disconnected_ = async::Timer::once(kDisconnectedAfter / 2, down);
}

async::Future<std::optional<service::DesktopVpnStatusSnapshot>> TourVpnService::status() {
  service::DesktopVpnStatusSnapshot snapshot;
  switch (tunnel_) {
    case Tunnel::down:
      snapshot.state = DesktopVpnTunnelState::disconnected;
      break;
    case Tunnel::coming:
      snapshot.state = DesktopVpnTunnelState::connecting;
      snapshot.protectionActive = true;
      break;
    case Tunnel::up:
      snapshot.state = DesktopVpnTunnelState::connected;
      snapshot.protectionActive = true;
      break;
    case Tunnel::lost:
      snapshot.state = DesktopVpnTunnelState::error;
      snapshot.protectionActive = true;
      break;
  }
  // Both are tested because a failing connect keeps serverId_ until its error is sent, while the
  // tunnel is already down.
  if (tunnel_ != Tunnel::down && serverId_) {
    snapshot.serverId = serverId_;
    snapshot.server = tools::simulatedLocationAddress(*serverId_);
  }
  return async::Future<std::optional<service::DesktopVpnStatusSnapshot>>::value(snapshot);
}

async::Future<void> TourVpnService::sendSessionTimeout(std::string) {
  return async::Future<void>::done();
}

async::Future<service::DesktopVpnTelemetry> TourVpnService::telemetry() {
  service::DesktopVpnTelemetry totals;
  if (tunnel_ == Tunnel::up) {
    const double seconds = double(nowMicros() - upSinceMicros_) / 1e6;
    // Ten seconds in, this gives about 31.4 million bytes: 26 million from the rate and 5.4
    // million from the wave.
    totals.downBytes = bytesAfter(seconds, 2.6e6, 0.35);
    totals.upBytes = bytesAfter(seconds, 0.42e6, -0.25);
  }
  return async::Future<service::DesktopVpnTelemetry>::value(totals);
}

async::Future<std::optional<int>> TourVpnService::ping(std::string) {
  // A steady line with a little jitter: 23, 25, 24, 26, 23, …
  static constexpr int kRoundTrips[] = {23, 25, 24, 26};
  // The counter runs on across sessions, so a new connection continues the pattern where the last
  // one stopped.
  const int rtt = kRoundTrips[pings_++ % 4];
  return async::Future<std::optional<int>>::value(rtt);
}

async::Future<std::optional<int>> TourVpnService::hopCount(std::string) {
  return async::Future<std::optional<int>>::value(7);
}

void TourVpnService::dispose() {
  // Stored callbacks and timers go before the stream is closed, so none of them can add an event
  // to it afterwards.
  heldConnected_ = nullptr;
  heldDisconnected_ = nullptr;
  connecting_.cancel();
  connected_.cancel();
  disconnected_.cancel();
  events_.close();
}

void TourVpnService::dropTunnel() {
  if (tunnel_ != Tunnel::up) return;
  // Set before the event is sent, so a listener that asks for the status in response already finds
  // the error state.
  tunnel_ = Tunnel::lost;
  events_.add(std::make_shared<service::DesktopVpnError>("The VPN engine stopped unexpectedly",
                                                         /*protectionActive=*/true));
}

}  // namespace quillmere::tour
