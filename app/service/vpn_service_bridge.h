// The operations the application needs from the service: a proven, greeted and security-ready
// link, status on request, the tunnel commands with their time-outs, and a confirmed disconnect.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/json/json.h"
#include "platform/service_control.h"
#include "service/desktop_vpn_models.h"
#include "service/pipe_client.h"

namespace quillmere::service {

class VpnServiceBridge : public std::enable_shared_from_this<VpnServiceBridge> {
 public:
  using ServiceRunning = std::function<async::Future<bool>()>;

  // `services` answers the running check unless `serviceRunning` is given. The bridge owns `pipe`.
  VpnServiceBridge(std::shared_ptr<PipeClient> pipe,
                   std::shared_ptr<platform::ServiceControl> services,
                   ServiceRunning serviceRunning = {});
  VpnServiceBridge(const VpnServiceBridge&) = delete;
  VpnServiceBridge& operator=(const VpnServiceBridge&) = delete;

  async::Stream<json::Json> events() const { return pipe_->events(); }
  const std::shared_ptr<PipeClient>& pipe() const { return pipe_; }

  // Fails with ReadinessException serviceQuery when the state cannot be learnt within 3 seconds.
  async::Future<bool> isServiceRunning();
  async::Future<bool> ensureConnected();
  // The STATUS event object.
  async::Future<json::Json> requestStatus();
  // The same request, its reply handed to `decode` in the turn it arrives (so a decode that the
  // caller already made of that very object can be taken over).
  using StatusDecoder = std::function<DecodedDesktopVpnEvent(const json::Json&)>;
  async::Future<DecodedDesktopVpnEvent> requestStatus(StatusDecoder decode);
  // Builds CONNECT or SWITCH from the request as it is and delivers it; waits for no event.
  async::Future<void> sendConnect(DesktopVpnConnectRequest request);
  // Completes once the service has confirmed the disconnect.
  async::Future<void> sendDisconnect();
  async::Future<void> sendSessionTimeout(std::string sessionEpoch);
  void dispose();

 private:
  async::Future<void> deliver(json::Json command);
  template <class Reply>
  async::Future<Reply> awaitStatus(std::function<Reply(const json::Json&)> read);

  std::shared_ptr<PipeClient> pipe_;
  std::shared_ptr<platform::ServiceControl> services_;
  ServiceRunning serviceRunning_;
};

}  // namespace quillmere::service
