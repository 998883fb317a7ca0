// The live session of a verified tunnel: it follows the service's events, runs the session clock,
// samples the tunnel's traffic every second, probes the round-trip time to the location, counts
// the network hops once and ends the session when the user's time limit has passed. It belongs to
// the connection controller, whose state it updates; start() begins it and stop() ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "service/desktop_vpn_models.h"

namespace quillmere::connection {

class VpnNotifier;

class LiveSession {
 public:
  // `owner` holds the session for its whole life.
  explicit LiveSession(VpnNotifier& owner) : owner_(owner) {}
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Subscribes to the service's events and arms the clock, the sampler, the probes, the hop count
  // and (with an epoch and a limit) the session time-out. The session clock is the owner's.
  void start();
  // Cancels the subscription and every timer. A sample, probe or hop count already running is
  // not interrupted; each looks at the status before it writes.
  void stop();
  // Forgets the round-trip times and probe outcomes.
  void clearProbes();

  std::size_t armedTimers() const;
  bool subscribed() const { return eventSub_.isActive(); }

 private:
  void clockTick();
  void sampleTick();
  async::Future<void> runSample();
  async::Future<void> doAdapterSample();
  async::Future<void> probe(bool periodic);
  async::Future<void> runTraceroute(std::string host);
  async::Future<void> sessionTimeout(std::string epoch);
  void onServiceEvent(const service::DesktopVpnEventPtr& event);
  void balloon();

  VpnNotifier& owner_;
  async::Timer clockTimer_;
  async::Timer sampleTimer_;
  async::Timer pingTimer_;
  async::Timer firstPingTimer_;
  async::Timer traceTimer_;
  async::Timer timeoutTimer_;
  std::int64_t lastDownBytes_ = 0;
  std::int64_t lastUpBytes_ = 0;
  std::int64_t baseDownBytes_ = 0;
  std::int64_t baseUpBytes_ = 0;
  bool baselineTaken_ = false;
  bool sampling_ = false;
  std::optional<std::int64_t> lastSampleAtMicros_;
  async::Subscription eventSub_;
  std::deque<int> rttSamples_;
  std::deque<bool> pingResults_;
};

}  // namespace quillmere::connection
