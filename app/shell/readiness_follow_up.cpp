/*
 * Three subscriptions keep two flags, loading_ and ready_, which decide when the readiness
 * provider is invalidated. New checks go through recheck(), and their outcome comes back through
 * the readiness listener to onSettled(). That resets the back-off on success and arms a one-shot
 * timer for another recheck() on failure.
 */
#include "shell/readiness_follow_up.h"

#include <algorithm>

#include "connection/vpn_notifier.h"
#include "service/desktop_vpn_service_provider.h"

namespace quillmere::shell {

ReadinessFollowUp::ReadinessFollowUp(providers::ProviderContainer& container)
    : container_(container) {}

void ReadinessFollowUp::start() {
  if (started_) return;
  started_ = true;
  readiness_ = container_.listen(
      service::serviceReadinessProvider,
      [this](const providers::AsyncValue<service::ServiceReadiness>*,
             const providers::AsyncValue<service::ServiceReadiness>& next) {
        if (next.isLoading()) {
          loading_ = true;
          return;
        }
        // A check that settles without a value counts as not ready, as does any value other than
        // available.
        const service::ServiceReadiness* value = next.valueOrNull();
        onSettled(value != nullptr && *value == service::ServiceReadiness::available);
      },
      true);

  events_ = container_.read(service::desktopVpnServiceProvider)
                ->events()
                .listen(
                    [this](const service::DesktopVpnEventPtr& event) {
                      const auto* closed =
                          dynamic_cast<const service::DesktopVpnDisconnected*>(event.get());
                      if (closed != nullptr && closed->reason == "pipe_closed") onLinkLost();
                    },
                    [](std::exception_ptr) {
                      // A malformed event says nothing of the link.
                    });

  // A connect that found the service not ready has learnt that the link is down; one that got a
  // tunnel up has learnt that it is there.
  connection_ = container_.listen(
      connection::vpnProvider,
      [this](const connection::VpnState* previous, const connection::VpnState& next) {
        // Comparing with the previous state makes this fire once when the error appears, not again
        // on later changes that still carry it.
        const bool notReady = next.connectError == connection::messages::kServiceNotReady &&
                              (previous == nullptr || previous->connectError != next.connectError);
        const bool tunnelUp = next.status == connection::VpnStatus::connected &&
                              (previous == nullptr || previous->status != next.status);
        if (notReady) onLinkLost();
        // Finds the service at once instead of waiting out a retry delay that may have grown to a
        // minute.
        if (tunnelUp && !ready_ && !loading_) recheck();
      });
}

void ReadinessFollowUp::stop() {
  if (!started_) return;
  started_ = false;
  readiness_.close();
  connection_.close();
  events_.cancel();
  retry_.cancel();
}

void ReadinessFollowUp::recheck() {
  if (!started_ || loading_) return;
  // A retry left armed would start a second check after this one.
  retry_.cancel();
  container_.invalidate(service::serviceReadinessProvider);
}

void ReadinessFollowUp::onSettled(bool ready) {
  loading_ = false;
  ready_ = ready;
  if (ready) {
    retry_.cancel();
    delay_ = kReadinessFirstRetry;
    return;
  }
  // The current delay is used before it is doubled, so successive failures wait 3, 6, 12, 24, 48
  // and then 60 seconds.
  retry_ = async::Timer::once(delay_, [this] { recheck(); });
  delay_ = std::min(delay_ * 2, kReadinessLongestRetry);
}

void ReadinessFollowUp::onLinkLost() {
  if (!ready_) return;  // failing already: the back-off runs the next check
  recheck();
}

}  // namespace quillmere::shell
