/*
 * Keeps a connected session's figures current by asking the service on timers and writing the
 * results into the owner's state with copy(). start() resets the counters and arms the timers,
 * whose callbacks launch coroutines and drop their futures; those that write state look at the
 * owner's status again after waiting. Service events come in on a separate subscription and can
 * put the session back to connecting, confirm it again or end it. An ending stops the timers
 * first, then updates the state and asks the owner to reconcile with the service.
 */
#include "connection/live_session.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "connection/vpn_notifier.h"
#include "core/errors.h"
#include "core/log/debug_log.h"

namespace quillmere::connection {

using service::DesktopVpnConnected;
using service::DesktopVpnConnecting;
using service::DesktopVpnDisconnected;
using service::DesktopVpnError;
using service::DesktopVpnEventPtr;
using namespace std::chrono_literals;

namespace {

constexpr Duration kClockInterval = 1s;
constexpr Duration kSampleInterval = 1s;
constexpr Duration kFirstProbeDelay = 3s;
constexpr Duration kTraceDelay = 5s;
constexpr Duration kProbeInterval = 30s;
// The two windows count different things: jitter uses the last five probes that got a reply, loss
// the last ten periodic results whatever their outcome.
constexpr std::size_t kRttSampleLimit = 5;
constexpr std::size_t kPingResultLimit = 10;

void vpnLog(const std::string& message) {
  log::write("VPN", message);
}

// The series without its oldest entry and with `next` appended, always 40 entries.
std::vector<double> shifted(const std::vector<double>& series, double next) {
  std::vector<double> out(kSeriesLength, 0.0);
  out[kSeriesLength - 1] = next;
  // At most 39 old entries are kept, aligned to the end. A series of three lands at indexes 36 to
  // 38 with `next` at 39 and zeros before; a full series of 40 loses its first entry.
  const std::size_t kept = std::min(series.size(), kSeriesLength - 1);
  for (std::size_t i = 0; i < kept; ++i)
    out[kSeriesLength - 1 - kept + i] = series[series.size() - kept + i];
  return out;
}

template <class E>
const E* as(const DesktopVpnEventPtr& event) {
  return dynamic_cast<const E*>(event.get());
}

}  // namespace

// Samples and byte totals stay as they are; start() resets them for the next session.
void LiveSession::stop() {
  eventSub_.cancel();
  clockTimer_.cancel();
  sampleTimer_.cancel();
  timeoutTimer_.cancel();
  pingTimer_.cancel();
  firstPingTimer_.cancel();
  traceTimer_.cancel();
}

void LiveSession::clearProbes() {
  rttSamples_.clear();
  pingResults_.clear();
}

std::size_t LiveSession::armedTimers() const {
  std::size_t armed = 0;
  for (const async::Timer* t :
       {&clockTimer_, &sampleTimer_, &pingTimer_, &firstPingTimer_, &traceTimer_, &timeoutTimer_}) {
    if (t->isActive()) ++armed;
  }
  return armed;
}

void LiveSession::start() {
  eventSub_.cancel();
  eventSub_ = owner_.desktopVpn_->events().listen(
      [this](const DesktopVpnEventPtr& event) { onServiceEvent(event); },
      [](std::exception_ptr) {
        // A malformed event changes nothing.
      });
  rttSamples_.clear();
  pingResults_.clear();
  clockTimer_ = async::Timer::periodic(kClockInterval, [this] { clockTick(); });

  const settings::SettingsState chosen = owner_.settings();
  const std::optional<std::string> epoch = owner_.sessionEpoch_;
  // Without an epoch there is no session to name in the time-out message, so a limit alone arms
  // nothing. The epoch is copied into the timer, as the owner's may change before it fires.
  if (chosen.idleTimeoutMinutes > 0 && epoch) {
    timeoutTimer_ = async::Timer::once(std::chrono::minutes(chosen.idleTimeoutMinutes),
                                       [this, epoch = *epoch] { (void)sessionTimeout(epoch); });
  }

  // Zero totals and an empty time mark "no sample yet", so the first sample yields a rate of 0
  // instead of counting all earlier traffic as one burst.
  lastDownBytes_ = 0;
  lastUpBytes_ = 0;
  baseDownBytes_ = 0;
  baseUpBytes_ = 0;
  baselineTaken_ = false;
  sampling_ = false;
  lastSampleAtMicros_.reset();

  sampleTimer_ = async::Timer::periodic(kSampleInterval, [this] { sampleTick(); });
  firstPingTimer_ = async::Timer::once(kFirstProbeDelay, [this] { (void)probe(false); });
  traceTimer_ = async::Timer::once(kTraceDelay, [this] {
    const VpnState& s = owner_.state();
    (void)runTraceroute(s.currentServer ? s.currentServer->ip : std::string());
  });
  pingTimer_ = async::Timer::periodic(kProbeInterval, [this] { (void)probe(true); });
}

void LiveSession::clockTick() {
  // Counts ticks and does not compare clock times. The total lives in the owner, where succeed()
  // zeroes it before start().
  owner_.elapsed_ += kClockInterval;
  owner_.copy({.sessionDuration = owner_.elapsed_});
}

void LiveSession::sampleTick() {
  // A tick is skipped while a sample is still waiting, so two samples cannot overlap and mix up
  // the last totals. The next sample divides by the longer time that really passed.
  if (sampling_) return;
  sampling_ = true;
  (void)runSample();
}

async::Future<void> LiveSession::runSample() {
  // Holding the owner keeps this session alive as well, since the session lives inside it; the
  // dropped future would not do so.
  auto self = owner_.shared_from_this();
  try {
    co_await doAdapterSample();
  } catch (...) {
    // A failed sample changes nothing.
  }
  // Reached after a failure too; otherwise one failed sample would block all later ticks.
  sampling_ = false;
}

async::Future<void> LiveSession::doAdapterSample() {
  auto self = owner_.shared_from_this();
  const service::DesktopVpnTelemetry totals = co_await owner_.desktopVpn_->telemetry();
  if (owner_.state().status != VpnStatus::connected) co_return;

  const std::int64_t now = async::EventLoop::current().clock().monotonicMicros();
  // The inner division drops part milliseconds: 2,500,900 microseconds become 2500 ms, then 2.5 s.
  // Under one millisecond gives 0, which the check below keeps out of the divisor.
  const double seconds =
      lastSampleAtMicros_ ? static_cast<double>((now - *lastSampleAtMicros_) / 1000) / 1000.0 : 1.0;
  lastSampleAtMicros_ = now;

  double down = 0;
  double up = 0;
  if (lastDownBytes_ > 0 && totals.downBytes >= lastDownBytes_ && seconds > 0) {
    // Bytes become megabits per second: 250,000 bytes over 2 s are 2,000,000 bits, so 1.0.
    down = static_cast<double>(totals.downBytes - lastDownBytes_) * 8 / (seconds * 1'000'000);
    // A sent total that fell (its adapter was reset) gives no rate rather than a negative one.
    if (totals.upBytes >= lastUpBytes_) {
      up = static_cast<double>(totals.upBytes - lastUpBytes_) * 8 / (seconds * 1'000'000);
    }
  }
  lastDownBytes_ = totals.downBytes;
  lastUpBytes_ = totals.upBytes;
  // The first non-zero received total becomes the zero point for both directions. If it is 5000
  // and a later total is 8000, the session shows 3000 received; a total below the zero point shows
  // 0, not a negative count.
  if (!baselineTaken_ && totals.downBytes > 0) {
    baseDownBytes_ = totals.downBytes;
    baseUpBytes_ = totals.upBytes;
    baselineTaken_ = true;
  }
  const std::int64_t received =
      baselineTaken_ && totals.downBytes >= baseDownBytes_ ? totals.downBytes - baseDownBytes_ : 0;
  const std::int64_t sent =
      baselineTaken_ && totals.upBytes >= baseUpBytes_ ? totals.upBytes - baseUpBytes_ : 0;

  const VpnState& s = owner_.state();
  owner_.copy({
      .downloadMbps = down,
      .uploadMbps = up,
      .downSeries = shifted(s.downSeries, down),
      .upSeries = shifted(s.upSeries, up),
      .sessionDownloadedBytes = received,
      .sessionUploadedBytes = sent,
  });
}

async::Future<void> LiveSession::probe(bool periodic) {
  auto self = owner_.shared_from_this();
  if (owner_.state().status != VpnStatus::connected) co_return;
  const std::string host =
      owner_.state().currentServer ? owner_.state().currentServer->ip : std::string();
  std::optional<int> rtt;
  try {
    rtt = co_await owner_.desktopVpn_->ping(host);
  } catch (...) {
    rtt.reset();
  }
  pingResults_.push_back(rtt.has_value());
  // The early probe needs no trimming, as it runs shortly after start() emptied the list.
  if (periodic && pingResults_.size() > kPingResultLimit) pingResults_.pop_front();
  if (rtt) {
    rttSamples_.push_back(*rtt);
    if (rttSamples_.size() > kRttSampleLimit) rttSamples_.pop_front();
  }
  double jitter = -1.0;
  // Jitter is the mean step between neighbouring replies: 40, 46 and 43 ms give (6 + 3) / 2 = 4.5.
  // With fewer than two replies it stays at -1.
  if (rttSamples_.size() >= 2) {
    double sum = 0;
    for (std::size_t i = 1; i < rttSamples_.size(); ++i)
      sum += std::abs(rttSamples_[i] - rttSamples_[i - 1]);
    jitter = sum / static_cast<double>(rttSamples_.size() - 1);
  }
  double loss = 0;
  if (!pingResults_.empty()) {
    // Loss is a percentage: one failure in four probes gives 25.
    const auto failures = std::count(pingResults_.begin(), pingResults_.end(), false);
    loss = static_cast<double>(failures) / static_cast<double>(pingResults_.size()) * 100;
  }
  if (owner_.state().status != VpnStatus::connected) co_return;
  VpnState::Changes changes{.packetLoss = loss};
  // The early probe leaves jitter alone, and a probe without a reply leaves the round-trip time
  // out of the changes.
  if (periodic) changes.jitter = jitter;
  if (rtt) changes.livePingMs = rtt;
  owner_.copy(std::move(changes));
}

// `host` is taken by value because the caller's temporary may be gone while the coroutine waits.
async::Future<void> LiveSession::runTraceroute(std::string host) {
  auto self = owner_.shared_from_this();
  if (host.empty() || owner_.state().status != VpnStatus::connected) co_return;
  vpnLog("tracert -d -h 15 -w 1000 " + host);
  std::optional<int> hops;
  try {
    hops = co_await owner_.desktopVpn_->hopCount(host);
  } catch (...) {
    vpnLog("tracert error: " + describeException(std::current_exception()));
    co_return;
  }
  if (owner_.state().status != VpnStatus::connected) co_return;
  // Without a positive count nothing is written, so the hop count keeps its earlier value.
  if (hops && *hops > 0) {
    owner_.copy({.hopCount = *hops});
    vpnLog("Traceroute complete: " + std::to_string(*hops) + " hops to " + host);
  }
}

async::Future<void> LiveSession::sessionTimeout(std::string epoch) {
  auto self = owner_.shared_from_this();
  // A limit armed for one epoch must not end a session that now runs under another.
  if (owner_.state().status != VpnStatus::connected || owner_.sessionEpoch_ != epoch) co_return;
  try {
    co_await owner_.desktopVpn_->sendSessionTimeout(epoch);
  } catch (...) {
    vpnLog("Session timeout could not be delivered");
  }
}

void LiveSession::onServiceEvent(const DesktopVpnEventPtr& event) {
  const VpnStatus status = owner_.state().status;
  const bool live = status == VpnStatus::connected || status == VpnStatus::connecting;
  // The timers keep running through a reconnect: samples and probes write nothing until the status
  // is connected again, while the clock goes on counting.
  if (as<DesktopVpnConnecting>(event) != nullptr && live) {
    owner_.copy({.status = VpnStatus::connecting, .exitIp = kNoExitIp});
    return;
  }
  if (const auto* connected = as<DesktopVpnConnected>(event);
      connected != nullptr && status == VpnStatus::connecting) {
    owner_.sessionEpoch_ = connected->sessionEpoch;
    owner_.copy({.status = VpnStatus::connected, .exitIp = connected->ip.value_or(kNoExitIp)});
    return;
  }
  if (!live) return;

  const auto* disconnected = as<DesktopVpnDisconnected>(event);
  const auto* error = as<DesktopVpnError>(event);
  // Handled ahead of the general ending so that reaching the user's own time limit raises no
  // disconnect alert.
  if (disconnected != nullptr && disconnected->reason == "session_timeout") {
    owner_.stop();
    owner_.requireRecovery(std::nullopt, messages::kSessionTimeoutCheck);
    (void)owner_.reconcileServiceState();
    return;
  }
  if (disconnected == nullptr && error == nullptr) return;

  const std::string text = error != nullptr ? error->message : messages::kTunnelDropped;
  vpnLog(std::string("Service event: ") +
         (error != nullptr ? "DesktopVpnError" : "DesktopVpnDisconnected") + " — " + text);
  if (owner_.settings().disconnectAlerts) balloon();
  // The clock tick does not look at the status, so without this stop it would keep adding time to
  // an ended session.
  owner_.stop();
  rttSamples_.clear();
  pingResults_.clear();
  VpnState::Changes changes{
      .status = VpnStatus::unverified,
      .downloadMbps = 0.0,
      .uploadMbps = 0.0,
      .downSeries = zeroSeries(),
      .upSeries = zeroSeries(),
      .exitIp = kNoExitIp,
      .connectError = text,
      .jitter = -1.0,
      .hopCount = -1,
      .packetLoss = 0.0,
  };
  if (error != nullptr) changes.networkBlocked = error->protectionActive;
  owner_.copy(std::move(changes));
  (void)owner_.reconcileServiceState();
}

void LiveSession::balloon() {
  // A notification that fails is only logged, so the caller still goes on to stop the session and
  // update the state.
  try {
    owner_.notifications_->balloon();
  } catch (...) {
    log::write("Notification", describeException(std::current_exception()));
  }
}

}  // namespace quillmere::connection
