#include "service/windows_desktop_vpn_service.h"

#include "service/service_protocol.h"

namespace quillmere::service {

WindowsDesktopVpnService::WindowsDesktopVpnService(std::shared_ptr<VpnServiceBridge> bridge,
                                                   std::shared_ptr<WindowsNetworkStats> stats)
    : bridge_(std::move(bridge)),
      stats_(std::move(stats)),
      typed_(std::make_shared<async::StreamController<DesktopVpnEventPtr>>()) {
  std::weak_ptr<async::StreamController<DesktopVpnEventPtr>> weak = typed_;
  source_ = bridge_->events().listen(
      [weak](const json::Json& object) {
        auto typed = weak.lock();
        // Nobody listens: nothing to decode.
        if (!typed || typed->isClosed() || !typed->hasListener()) return;
        DesktopVpnEventPtr event;
        try {
          event = mapDesktopVpnEvent(object);
        } catch (...) {
          typed->addError(std::current_exception());
          return;
        }
        typed->add(std::move(event));
      },
      [weak](std::exception_ptr error) {
        auto typed = weak.lock();
        if (typed && !typed->isClosed() && typed->hasListener()) typed->addError(std::move(error));
      },
      [weak] {
        if (auto typed = weak.lock()) typed->close();
      });
}

async::Future<bool> WindowsDesktopVpnService::isAvailable() {
  return bridge_->ensureConnected();
}

async::Future<void> WindowsDesktopVpnService::connect(DesktopVpnConnectRequest request) {
  return bridge_->sendConnect(std::move(request));
}

async::Future<void> WindowsDesktopVpnService::disconnect() {
  return bridge_->sendDisconnect();
}

async::Future<std::optional<DesktopVpnStatusSnapshot>> WindowsDesktopVpnService::status() {
  auto bridge = bridge_;
  const json::Json reply = co_await bridge->requestStatus();
  if (json::readBoolean(reply, "security_ready").value == true &&
      json::readInteger(reply, "protocol_version").value == kProtocolVersion) {
    co_return parseDesktopVpnStatus(reply);
  }
  co_return std::nullopt;
}

async::Stream<DesktopVpnEventPtr> WindowsDesktopVpnService::events() {
  return typed_->stream();
}

async::Future<void> WindowsDesktopVpnService::sendSessionTimeout(std::string sessionEpoch) {
  return bridge_->sendSessionTimeout(std::move(sessionEpoch));
}

async::Future<DesktopVpnTelemetry> WindowsDesktopVpnService::telemetry() {
  auto stats = stats_;
  const platform::AdapterTotals totals = co_await stats->getAdapterBytes();
  co_return DesktopVpnTelemetry{totals.downBytes, totals.upBytes};
}

async::Future<std::optional<int>> WindowsDesktopVpnService::ping(std::string host) {
  auto stats = stats_;
  const int rtt = co_await stats->liveRttMs(std::move(host));
  if (rtt < 0) co_return std::nullopt;
  co_return rtt;
}

async::Future<std::optional<int>> WindowsDesktopVpnService::hopCount(std::string host) {
  return stats_->hopCount(std::move(host));
}

void WindowsDesktopVpnService::dispose() {
  bridge_->dispose();
}

}  // namespace quillmere::service
