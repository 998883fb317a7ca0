// Keeps the service readiness check in step with the service. The check runs again when the link
// is lost (the pipe closes, a connect finds the service not ready) and when the window comes back
// from the tray; while it fails it is retried on a back-off, so the settings screen never goes on
// showing "Ready" for a stopped service, and a service that comes back is found (and the connection
// state reconciled with it) without the user's help.
#pragma once

#include <chrono>

#include "core/async/stream.h"
#include "core/async/timer.h"
#include "core/providers/provider_container.h"

namespace quillmere::shell {

inline constexpr async::Duration kReadinessFirstRetry = std::chrono::seconds(3);
inline constexpr async::Duration kReadinessLongestRetry = std::chrono::seconds(60);

class ReadinessFollowUp {
 public:
  explicit ReadinessFollowUp(providers::ProviderContainer& container);
  ~ReadinessFollowUp() { stop(); }
  ReadinessFollowUp(const ReadinessFollowUp&) = delete;
  ReadinessFollowUp& operator=(const ReadinessFollowUp&) = delete;

  // Listens to the readiness value, the service's events and the connection state.
  void start();
  void stop();
  // Runs the check again now, unless one is running.
  void recheck();

  // The wait before the next retry of a failing check.
  async::Duration nextRetry() const { return delay_; }
  bool retryArmed() const { return retry_.isActive(); }

 private:
  void onSettled(bool ready);
  // The link may be gone: check again, unless a failing check is already being retried.
  void onLinkLost();

  providers::ProviderContainer& container_;
  providers::ProviderSubscription readiness_;
  providers::ProviderSubscription connection_;
  async::Subscription events_;
  async::Timer retry_;
  async::Duration delay_ = kReadinessFirstRetry;
  bool loading_ = true;
  bool ready_ = false;
  bool started_ = false;
};

}  // namespace quillmere::shell
