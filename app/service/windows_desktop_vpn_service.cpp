#include "service/windows_desktop_vpn_service.h"

#include "service/readiness_failure.h"

namespace quillmere::service {

// What the one subscription to the event objects shares with the status requests. Every object
// reaches that subscription first (it was made with the facade, before any request listens), and
// a request's listener right after it, in the same delivery: the decode of the object delivered
// last is what a request takes over.
struct WindowsDesktopVpnService::Decoding {
  explicit Decoding(EventDecoder decoder) : decode(std::move(decoder)) {}
  EventDecoder decode;
  async::StreamController<DesktopVpnEventPtr> typed;
  int statusRequests = 0;                     // requests waiting for their reply
  const json::Json* decodedObject = nullptr;  // the object `decoded` was made of, while one waits
  DecodedDesktopVpnEvent decoded;

  DecodedDesktopVpnEvent decodedFor(const json::Json& object) const {
    if (&object == decodedObject) return decoded;
    return decode(object);
  }
};

WindowsDesktopVpnService::WindowsDesktopVpnService(std::shared_ptr<VpnServiceBridge> bridge,
                                                   std::shared_ptr<WindowsNetworkStats> stats,
                                                   EventDecoder decode)
    : bridge_(std::move(bridge)),
      stats_(std::move(stats)),
      decoding_(std::make_shared<Decoding>(std::move(decode))) {
  std::weak_ptr<Decoding> weak = decoding_;
  source_ = bridge_->events().listen(
      [weak](const json::Json& object) {
        auto decoding = weak.lock();
        if (!decoding) return;
        decoding->decodedObject = nullptr;
        async::StreamController<DesktopVpnEventPtr>& typed = decoding->typed;
        const bool listened = !typed.isClosed() && typed.hasListener();
        // Nobody listens and no status is awaited: nothing to decode.
        if (!listened && decoding->statusRequests == 0) return;
        DecodedDesktopVpnEvent decoded = decoding->decode(object);
        if (listened) {
          if (decoded.event) {
            typed.add(decoded.event);
          } else {
            typed.addError(decoded.failure);
          }
        }
        if (decoding->statusRequests > 0) {
          decoding->decodedObject = &object;
          decoding->decoded = std::move(decoded);
        }
      },
      [weak](std::exception_ptr error) {
        auto decoding = weak.lock();
        if (decoding && !decoding->typed.isClosed() && decoding->typed.hasListener()) {
          decoding->typed.addError(std::move(error));
        }
      },
      [weak] {
        if (auto decoding = weak.lock()) decoding->typed.close();
      });
}

WindowsDesktopVpnService::~WindowsDesktopVpnService() {
  // A status request that outlives the facade decodes its reply itself: with the subscription
  // gone, no decode is left to take over.
  source_.cancel();
  decoding_->decodedObject = nullptr;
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
  auto decoding = decoding_;
  struct Waiting {
    explicit Waiting(Decoding& d) : decoding(d) { ++decoding.statusRequests; }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    ~Waiting() {
      if (--decoding.statusRequests == 0) {
        decoding.decodedObject = nullptr;
        decoding.decoded = {};
      }
    }
    Decoding& decoding;
  };
  DecodedDesktopVpnEvent reply;
  {
    const Waiting waiting(*decoding);
    VpnServiceBridge::StatusDecoder decode = [decoding](const json::Json& object) {
      return decoding->decodedFor(object);
    };
    reply = co_await bridge->requestStatus(std::move(decode));
  }
  // A service that is not security-ready, or speaks another version, has no status to use.
  if (!reply.usableStatus) co_return std::nullopt;
  if (reply.failure) std::rethrow_exception(reply.failure);
  const auto* status = dynamic_cast<const DesktopVpnStatusEvent*>(reply.event.get());
  if (status == nullptr) throw ReadinessException(ReadinessFailure::statusClosed);
  co_return status->snapshot;
}

async::Stream<DesktopVpnEventPtr> WindowsDesktopVpnService::events() {
  return decoding_->typed.stream();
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
  // A negative time means no measurement: -1 gives none, while 0 is kept.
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
