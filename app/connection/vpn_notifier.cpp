#include "connection/vpn_notifier.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "connection/recent_servers.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "core/text/text.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"

namespace quillmere::connection {

using service::DesktopVpnConnected;
using service::DesktopVpnConnecting;
using service::DesktopVpnDisconnected;
using service::DesktopVpnError;
using service::DesktopVpnEventPtr;
using service::DesktopVpnTunnelState;
using namespace std::chrono_literals;

namespace {

constexpr Duration kReadinessRetryWait = 2s;
constexpr int kReadinessAttempts = 3;
constexpr Duration kAnswerWait = 125s;
constexpr Duration kClockInterval = 1s;
constexpr Duration kSampleInterval = 1s;
constexpr Duration kFirstProbeDelay = 3s;
constexpr Duration kTraceDelay = 5s;
constexpr Duration kProbeInterval = 30s;
constexpr std::size_t kRttSampleLimit = 5;
constexpr std::size_t kPingResultLimit = 10;

void vpnLog(const std::string& message) {
  log::write("VPN", message);
}

// The series without its oldest entry and with `next` appended, always 40 entries.
std::vector<double> shifted(const std::vector<double>& series, double next) {
  std::vector<double> out(kSeriesLength, 0.0);
  out[kSeriesLength - 1] = next;
  const std::size_t kept = std::min(series.size(), kSeriesLength - 1);
  for (std::size_t i = 0; i < kept; ++i)
    out[kSeriesLength - 1 - kept + i] = series[series.size() - kept + i];
  return out;
}

bool onLocation(const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                const ServerModel& location) {
  return snapshot && snapshot->state == DesktopVpnTunnelState::connected && snapshot->serverId &&
         std::to_string(*snapshot->serverId) == location.id && snapshot->server &&
         *snapshot->server == location.ip;
}

template <class E>
const E* as(const DesktopVpnEventPtr& event) {
  return dynamic_cast<const E*>(event.get());
}

}  // namespace

bool isCleanlyDisconnected(const std::optional<DesktopVpnStatusSnapshot>& snapshot) {
  return snapshot && snapshot->state == DesktopVpnTunnelState::disconnected &&
         !snapshot->protectionActive;
}

// The connect flow's wait for the service's answer. The flow owns it; its subscription's handler
// only looks at it while the flow is still there.
struct VpnNotifier::ConnectWait {
  async::Completer<bool> answer;
  std::optional<std::string> message;
  std::optional<std::string> ip;
  std::optional<std::string> sessionEpoch;
  bool errorProtection = false;
  async::Subscription sub;
  async::Timer deadline;

  void finish(bool ok) {
    sub.cancel();
    deadline.cancel();
    answer.complete(ok);
  }
};

// ---- Building and small helpers ---------------------------------------------------------------

VpnState VpnNotifier::build(providers::Ref& ref) {
  desktopVpn_ = ref.read(service::desktopVpnServiceProvider);
  catalog_ = ref.read(vpnCatalogProvider);
  notifications_ = ref.read(notificationServiceProvider);
  preferences_ = ref.read(platform::preferencesProvider);
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  ref.onDispose([weak] {
    if (auto self = weak.lock()) self->onDispose();
  });
  return VpnState{};
}

void VpnNotifier::copy(VpnState::Changes changes) {
  setState(state().copyWith(std::move(changes)));
}

settings::SettingsState VpnNotifier::settings() {
  if (!mounted()) return {};
  return ref().read(settings::settingsProvider);
}

void VpnNotifier::storeLastServerId(const std::string& id) {
  [](platform::PreferencesOpener opener, std::string value) -> async::Future<void> {
    try {
      std::shared_ptr<platform::PreferencesStore> store = co_await opener();
      co_await store->setString(kLastServerIdKey, value);
    } catch (...) {
      // Remembering the location is a convenience; a failure to store it is ignored.
    }
  }(preferences_, id);
}

void VpnNotifier::addRecent(const std::string& id) {
  if (!mounted()) return;
  (void)ref().read(recentServerIdsProvider.notifier())->add(id);
}

async::Future<std::optional<std::string>> VpnNotifier::readLastServerId() {
  platform::PreferencesOpener opener = preferences_;
  std::optional<std::string> last;
  try {
    std::shared_ptr<platform::PreferencesStore> store = co_await opener();
    last = store->getString(kLastServerIdKey);
  } catch (...) {
    last.reset();
  }
  co_return last;
}

std::size_t VpnNotifier::armedSessionTimers() const {
  std::size_t armed = 0;
  for (const async::Timer* t :
       {&clockTimer_, &sampleTimer_, &pingTimer_, &firstPingTimer_, &traceTimer_, &timeoutTimer_}) {
    if (t->isActive()) ++armed;
  }
  return armed;
}

// ---- Select and default location --------------------------------------------------------------

void VpnNotifier::selectServer(const ServerModel& server) {
  if (!mounted()) return;
  std::optional<ServerModel> eligible = catalog_->currentEligible(server.id, server.countryCode);
  if (!server.isOnline() || !eligible) {
    copy({.connectError = messages::kSelectUnverified});
    return;
  }
  const VpnState& s = state();
  if (s.status == VpnStatus::disconnected && !s.networkBlocked) {
    copy({.currentServer = *eligible});
    storeLastServerId(eligible->id);
    return;
  }
  copy({.connectError = messages::kDisconnectBeforeChanging});
}

async::Future<void> VpnNotifier::chooseDefaultLocation() {
  auto self = shared_from_this();
  if (defaultChosen_ || !mounted()) co_return;
  auto open = [this] {
    const VpnState& s = state();
    return !s.currentServer && s.status == VpnStatus::disconnected && !s.networkBlocked &&
           !s.connectError;
  };
  if (!open() || catalog_->eligible().empty()) co_return;
  defaultChosen_ = true;

  const std::optional<std::string> lastId = co_await readLastServerId();
  if (!mounted() || !open()) co_return;
  std::vector<ServerModel> eligible = catalog_->eligible();
  if (eligible.empty()) {
    defaultChosen_ = false;
    co_return;
  }
  std::optional<ServerModel> pick;
  if (lastId) {
    auto found = std::find_if(eligible.begin(), eligible.end(),
                              [&](const ServerModel& m) { return m.id == *lastId; });
    if (found != eligible.end()) pick = *found;
  }
  if (!pick) {
    std::vector<ServerModel> candidates;
    for (const ServerModel& m : eligible) {
      if (m.measuredLatencyMs > 0) candidates.push_back(m);
    }
    // The effective latency of an id is that of its first eligible location, looked up once
    // (asking the catalog in the comparison walks it twice per comparison). Equal pings keep the
    // catalog's order.
    std::unordered_map<std::string_view, std::int64_t> ping;
    ping.reserve(eligible.size());
    for (const ServerModel& m : eligible)
      ping.emplace(m.id, m.measuredLatencyMs);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&ping](const ServerModel& a, const ServerModel& b) {
                       return ping.at(a.id) < ping.at(b.id);
                     });
    pick = candidates.empty() ? eligible.front() : candidates.front();
  }
  selectServer(*pick);
}

// ---- Connect and switch -----------------------------------------------------------------------

async::Future<void> VpnNotifier::connect(ServerModel server) {
  auto self = shared_from_this();
  if (!mounted()) co_return;
  {
    const VpnState& s = state();
    if (s.status == VpnStatus::unverified) co_return;
    if (s.status == VpnStatus::connecting || disconnectFuture_) co_return;
    if (s.status == VpnStatus::disconnecting) co_return;
  }
  if (!server.isEligibleAt()) {
    copy({.connectError = messages::kServerUnavailable});
    co_return;
  }
  if (state().networkBlocked) {
    copy({.connectError = messages::kRestoreAccessFirst});
    co_return;
  }

  const VpnState previous = state();
  const bool isSwitch = previous.status == VpnStatus::connected;
  if (isSwitch && previous.currentServer && previous.currentServer->id == server.id) co_return;
  std::optional<ServerModel> eligible = catalog_->currentEligible(server.id, server.countryCode);
  if (isSwitch && !eligible) {
    copy({.connectError = messages::kRefreshBeforeSwitching});
    co_return;
  }
  if (isSwitch) stop();

  const std::uint64_t op = ++opEpoch_;
  copy({.status = VpnStatus::connecting, .currentServer = server});

  if (!isSwitch) {
    eligible = co_await catalog_->revalidate(server.id, server.countryCode);
    if (superseded(op)) co_return;
    if (!eligible) {
      copy({.status = VpnStatus::disconnected, .connectError = messages::kRevalidationFailed});
      co_return;
    }
  }

  const ServerModel target = *eligible;
  stop();
  copy({.status = VpnStatus::connecting, .currentServer = target});

  if (!isSwitch) {
    bool ready = false;
    for (int attempt = 1; attempt <= kReadinessAttempts; ++attempt) {
      bool available = false;
      bool failed = false;
      try {
        available = co_await desktopVpn_->isAvailable();
      } catch (...) {
        failed = true;
      }
      if (superseded(op)) co_return;
      if (failed) break;
      if (available) {
        ready = true;
        break;
      }
      if (attempt == kReadinessAttempts) break;
      vpnLog("Service not ready — attempt " + std::to_string(attempt) + "/3, waiting 2s…");
      copy({.connectError = messages::kServiceStarting});
      co_await async::delay(kReadinessRetryWait);
      if (superseded(op) || state().status != VpnStatus::connecting) co_return;
      copy({});
    }
    if (!ready) {
      vpnLog("VPN service pipe not available after 3 attempts");
      copy({.status = VpnStatus::disconnected, .connectError = messages::kServiceNotReady});
      co_return;
    }
  }

  vpnLog("Service pipe connected");
  if (!isSwitch) {
    const std::optional<DesktopVpnStatusSnapshot> before = co_await readStatus();
    if (superseded(op)) co_return;
    if (!isCleanlyDisconnected(before)) {
      requireRecovery(before, messages::kRestorePreviousSession);
      co_return;
    }
  }

  // The wait for the service's answer, with its own subscription to the events.
  auto wait = std::make_shared<ConnectWait>();
  connectWait_ = wait;
  {
    std::weak_ptr<ConnectWait> weakWait = wait;
    const std::string targetIp = target.ip;
    const std::string targetId = target.id;
    std::weak_ptr<VpnNotifier> weakSelf = weak_from_this();
    wait->sub = desktopVpn_->events().listen(
        [weakWait, weakSelf, isSwitch, targetIp, targetId](const DesktopVpnEventPtr& event) {
          auto w = weakWait.lock();
          if (!w || w->answer.isCompleted()) return;
          if (const auto* connected = as<DesktopVpnConnected>(event)) {
            if (isSwitch && connected->server != targetIp) return;
            w->ip = connected->ip;
            w->sessionEpoch = connected->sessionEpoch;
            w->finish(true);
          } else if (const auto* error = as<DesktopVpnError>(event)) {
            w->message = error->message;
            if (error->message.starts_with("Selected server is unavailable") ||
                error->message.find("no longer matches the selected country") !=
                    std::string::npos) {
              auto owner = weakSelf.lock();
              if (owner && owner->mounted()) owner->catalog_->onServerUnavailable(targetId);
            }
            w->errorProtection = error->protectionActive;
            w->finish(false);
          } else if (as<DesktopVpnDisconnected>(event) != nullptr) {
            w->finish(false);
          }
        },
        [](std::exception_ptr) {
          // A malformed event is not an answer; the wait goes on.
        });
  }

  settings::SettingsState chosen;
  bool ok = false;
  bool failed = false;
  std::optional<DesktopVpnStatusSnapshot> switchSnapshot;
  bool switchVerified = false;
  try {
    chosen = settings();
    if (!catalog_->currentEligible(target.id, target.countryCode)) {
      catalog_->refresh();
      throw StateError("Selected server became unavailable");
    }
    service::DesktopVpnConnectRequest request{
        .serverId = target.id,
        .countryCode = text::toUpperAscii(target.countryCode),
        .killSwitch = chosen.killSwitch,
        .dnsProtection = chosen.dnsLeakProtection,
        .isSwitch = isSwitch,
    };
    co_await desktopVpn_->connect(std::move(request));
    if (superseded(op)) co_return;

    {
      std::weak_ptr<ConnectWait> weakWait = wait;
      wait->deadline = async::Timer::once(kAnswerWait, [weakWait] {
        if (auto w = weakWait.lock()) w->finish(false);
      });
    }
    ok = co_await wait->answer.future();
    wait->sub.cancel();
    if (superseded(op)) co_return;

    if (isSwitch) {
      switchSnapshot = co_await desktopVpn_->status();
      if (superseded(op)) co_return;
      switchVerified = ok && onLocation(switchSnapshot, target);
    }
  } catch (...) {
    failed = true;
  }
  wait->sub.cancel();

  if (failed) {
    if (superseded(op)) co_return;
    if (isSwitch) {
      std::optional<DesktopVpnStatusSnapshot> snapshot;
      try {
        snapshot = co_await desktopVpn_->status();
      } catch (...) {
        snapshot.reset();
      }
      if (superseded(op)) co_return;
      applySwitchStatus(previous, snapshot, messages::kSwitchUnconfirmed);
    } else {
      vpnLog("Service connect failed");
      const std::optional<DesktopVpnStatusSnapshot> snapshot = co_await readStatus();
      if (superseded(op)) co_return;
      requireRecovery(snapshot, messages::kResponseUnverified);
    }
    co_return;
  }

  if (isSwitch && !switchVerified) {
    applySwitchStatus(previous, switchSnapshot,
                      wait->message.value_or(messages::kSwitchUnconfirmed));
    co_return;
  }

  if (ok && state().status == VpnStatus::connecting) {
    elapsed_ = Duration{0};
    sessionEpoch_ = wait->sessionEpoch;
    copy({
        .status = VpnStatus::connected,
        .downSeries = zeroSeries(),
        .upSeries = zeroSeries(),
        .sessionDownloadedBytes = 0,
        .sessionUploadedBytes = 0,
        .livePingMs = std::optional<int>{},
        .exitIp = wait->ip.value_or(kNoExitIp),
        .jitter = -1.0,
        .hopCount = -1,
        .packetLoss = 0.0,
        .networkBlocked = false,
        .activeKillSwitch = chosen.killSwitch,
        .activeDnsProtection = chosen.dnsLeakProtection,
    });
    start();
    storeLastServerId(target.id);
    addRecent(target.id);
    co_return;
  }

  const std::optional<DesktopVpnStatusSnapshot> after = co_await readStatus();
  if (superseded(op)) co_return;
  std::optional<std::string> message;
  if (!ok) message = wait->message.value_or(messages::kConnectionFailed);
  copy({
      .status = isCleanlyDisconnected(after) ? VpnStatus::disconnected : VpnStatus::unverified,
      .connectError = message,
      .networkBlocked = after ? after->protectionActive : wait->errorProtection,
  });
}

void VpnNotifier::applySwitchStatus(const VpnState& previous,
                                    const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                                    std::string message) {
  if (previous.currentServer && onLocation(snapshot, *previous.currentServer)) {
    const Duration uptime = std::chrono::duration_cast<Duration>(snapshot->uptime);
    setState(previous.copyWith({.sessionDuration = uptime, .connectError = message}));
    elapsed_ = uptime;
    start();
    return;
  }
  const bool disconnected = snapshot && snapshot->state == DesktopVpnTunnelState::disconnected;
  if (!disconnected) message += messages::kConfirmRestoration;
  copy({
      .status = disconnected ? VpnStatus::disconnected : VpnStatus::unverified,
      .exitIp = kNoExitIp,
      .connectError = std::move(message),
      .networkBlocked = snapshot && snapshot->protectionActive,
      .activeKillSwitch = false,
      .activeDnsProtection = false,
  });
}

// ---- Live session -----------------------------------------------------------------------------

void VpnNotifier::start() {
  eventSub_.cancel();
  eventSub_ = desktopVpn_->events().listen(
      [this](const DesktopVpnEventPtr& event) { onServiceEvent(event); },
      [](std::exception_ptr) {
        // A malformed event changes nothing.
      });
  rttSamples_.clear();
  pingResults_.clear();
  clockTimer_ = async::Timer::periodic(kClockInterval, [this] { clockTick(); });

  const settings::SettingsState chosen = settings();
  const std::optional<std::string> epoch = sessionEpoch_;
  if (chosen.idleTimeoutMinutes > 0 && epoch) {
    timeoutTimer_ = async::Timer::once(std::chrono::minutes(chosen.idleTimeoutMinutes),
                                       [this, epoch = *epoch] { (void)sessionTimeout(epoch); });
  }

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
    const VpnState& s = state();
    (void)runTraceroute(s.currentServer ? s.currentServer->ip : std::string());
  });
  pingTimer_ = async::Timer::periodic(kProbeInterval, [this] { (void)probe(true); });
}

void VpnNotifier::clockTick() {
  elapsed_ += kClockInterval;
  copy({.sessionDuration = elapsed_});
}

void VpnNotifier::sampleTick() {
  if (sampling_) return;
  sampling_ = true;
  (void)runSample();
}

async::Future<void> VpnNotifier::runSample() {
  auto self = shared_from_this();
  try {
    co_await doAdapterSample();
  } catch (...) {
    // A failed sample changes nothing.
  }
  sampling_ = false;
}

async::Future<void> VpnNotifier::doAdapterSample() {
  auto self = shared_from_this();
  const service::DesktopVpnTelemetry totals = co_await desktopVpn_->telemetry();
  if (state().status != VpnStatus::connected) co_return;

  const std::int64_t now = async::EventLoop::current().clock().monotonicMicros();
  const double seconds =
      lastSampleAtMicros_ ? static_cast<double>((now - *lastSampleAtMicros_) / 1000) / 1000.0 : 1.0;
  lastSampleAtMicros_ = now;

  double down = 0;
  double up = 0;
  if (lastDownBytes_ > 0 && totals.downBytes >= lastDownBytes_ && seconds > 0) {
    down = static_cast<double>(totals.downBytes - lastDownBytes_) * 8 / (seconds * 1'000'000);
    // A sent total that fell (its adapter was reset) gives no rate rather than a negative one.
    if (totals.upBytes >= lastUpBytes_) {
      up = static_cast<double>(totals.upBytes - lastUpBytes_) * 8 / (seconds * 1'000'000);
    }
  }
  lastDownBytes_ = totals.downBytes;
  lastUpBytes_ = totals.upBytes;
  if (!baselineTaken_ && totals.downBytes > 0) {
    baseDownBytes_ = totals.downBytes;
    baseUpBytes_ = totals.upBytes;
    baselineTaken_ = true;
  }
  const std::int64_t received =
      baselineTaken_ && totals.downBytes >= baseDownBytes_ ? totals.downBytes - baseDownBytes_ : 0;
  const std::int64_t sent =
      baselineTaken_ && totals.upBytes >= baseUpBytes_ ? totals.upBytes - baseUpBytes_ : 0;

  const VpnState& s = state();
  copy({
      .downloadMbps = down,
      .uploadMbps = up,
      .downSeries = shifted(s.downSeries, down),
      .upSeries = shifted(s.upSeries, up),
      .sessionDownloadedBytes = received,
      .sessionUploadedBytes = sent,
  });
}

async::Future<void> VpnNotifier::probe(bool periodic) {
  auto self = shared_from_this();
  if (state().status != VpnStatus::connected) co_return;
  const std::string host = state().currentServer ? state().currentServer->ip : std::string();
  std::optional<int> rtt;
  try {
    rtt = co_await desktopVpn_->ping(host);
  } catch (...) {
    rtt.reset();
  }
  pingResults_.push_back(rtt.has_value());
  if (periodic && pingResults_.size() > kPingResultLimit) pingResults_.pop_front();
  if (rtt) {
    rttSamples_.push_back(*rtt);
    if (rttSamples_.size() > kRttSampleLimit) rttSamples_.pop_front();
  }
  double jitter = -1.0;
  if (rttSamples_.size() >= 2) {
    double sum = 0;
    for (std::size_t i = 1; i < rttSamples_.size(); ++i)
      sum += std::abs(rttSamples_[i] - rttSamples_[i - 1]);
    jitter = sum / static_cast<double>(rttSamples_.size() - 1);
  }
  double loss = 0;
  if (!pingResults_.empty()) {
    const auto failures = std::count(pingResults_.begin(), pingResults_.end(), false);
    loss = static_cast<double>(failures) / static_cast<double>(pingResults_.size()) * 100;
  }
  if (state().status != VpnStatus::connected) co_return;
  VpnState::Changes changes{.packetLoss = loss};
  if (periodic) changes.jitter = jitter;
  if (rtt) changes.livePingMs = rtt;
  copy(std::move(changes));
}

async::Future<void> VpnNotifier::runTraceroute(std::string host) {
  auto self = shared_from_this();
  if (host.empty() || state().status != VpnStatus::connected) co_return;
  vpnLog("tracert -d -h 15 -w 1000 " + host);
  std::optional<int> hops;
  try {
    hops = co_await desktopVpn_->hopCount(host);
  } catch (...) {
    vpnLog("tracert error: " + describeException(std::current_exception()));
    co_return;
  }
  if (state().status != VpnStatus::connected) co_return;
  if (hops && *hops > 0) {
    copy({.hopCount = *hops});
    vpnLog("Traceroute complete: " + std::to_string(*hops) + " hops to " + host);
  }
}

async::Future<void> VpnNotifier::sessionTimeout(std::string epoch) {
  auto self = shared_from_this();
  if (state().status != VpnStatus::connected || sessionEpoch_ != epoch) co_return;
  try {
    co_await desktopVpn_->sendSessionTimeout(epoch);
  } catch (...) {
    vpnLog("Session timeout could not be delivered");
  }
}

void VpnNotifier::onServiceEvent(const DesktopVpnEventPtr& event) {
  const VpnStatus status = state().status;
  const bool live = status == VpnStatus::connected || status == VpnStatus::connecting;
  if (as<DesktopVpnConnecting>(event) != nullptr && live) {
    copy({.status = VpnStatus::connecting, .exitIp = kNoExitIp});
    return;
  }
  if (const auto* connected = as<DesktopVpnConnected>(event);
      connected != nullptr && status == VpnStatus::connecting) {
    sessionEpoch_ = connected->sessionEpoch;
    copy({.status = VpnStatus::connected, .exitIp = connected->ip.value_or(kNoExitIp)});
    return;
  }
  if (!live) return;

  const auto* disconnected = as<DesktopVpnDisconnected>(event);
  const auto* error = as<DesktopVpnError>(event);
  if (disconnected != nullptr && disconnected->reason == "session_timeout") {
    stop();
    requireRecovery(std::nullopt, messages::kSessionTimeoutCheck);
    (void)reconcileServiceState();
    return;
  }
  if (disconnected == nullptr && error == nullptr) return;

  const std::string text = error != nullptr ? error->message : messages::kTunnelDropped;
  vpnLog(std::string("Service event: ") +
         (error != nullptr ? "DesktopVpnError" : "DesktopVpnDisconnected") + " — " + text);
  if (settings().disconnectAlerts) balloon();
  stop();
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
  copy(std::move(changes));
  (void)reconcileServiceState();
}

void VpnNotifier::balloon() {
  try {
    notifications_->balloon();
  } catch (...) {
    log::write("Notification", describeException(std::current_exception()));
  }
}

// ---- Disconnect, reconciliation, recovery -----------------------------------------------------

async::Future<void> VpnNotifier::disconnect() {
  if (disconnectFuture_) return *disconnectFuture_;
  async::Completer<void> done;
  disconnectFuture_ = done.future();
  (void)runDisconnect(done);
  return done.future();
}

async::Future<void> VpnNotifier::runDisconnect(async::Completer<void> done) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await disconnectOnce();
  } catch (...) {
    failure = std::current_exception();
  }
  disconnectFuture_.reset();
  if (failure) {
    done.completeError(failure);
  } else {
    done.complete();
  }
}

async::Future<void> VpnNotifier::disconnectOnce() {
  auto self = shared_from_this();
  ++opEpoch_;
  releaseConnectWait();
  copy({.status = VpnStatus::disconnecting});
  stop();

  bool confirmed = false;
  try {
    co_await desktopVpn_->disconnect();
    const std::optional<DesktopVpnStatusSnapshot> after = co_await readStatus();
    if (!isCleanlyDisconnected(after)) throw StateError("Restoration not acknowledged by STATUS");
    confirmed = true;
  } catch (...) {
    confirmed = false;
  }

  if (!confirmed) {
    copy({
        .status = VpnStatus::unverified,
        .connectError = messages::kDisconnectUnconfirmed,
        .activeKillSwitch = false,
        .activeDnsProtection = false,
    });
    co_return;
  }
  rttSamples_.clear();
  pingResults_.clear();
  copy({
      .status = VpnStatus::disconnected,
      .downloadMbps = 0.0,
      .uploadMbps = 0.0,
      .downSeries = zeroSeries(),
      .upSeries = zeroSeries(),
      .exitIp = kNoExitIp,
      .jitter = -1.0,
      .hopCount = -1,
      .packetLoss = 0.0,
      .networkBlocked = false,
      .activeKillSwitch = false,
      .activeDnsProtection = false,
  });
  elapsed_ = Duration{0};
}

async::Future<void> VpnNotifier::reconcileServiceState() {
  auto self = shared_from_this();
  if (!mounted()) co_return;
  const std::uint64_t op = opEpoch_;
  const VpnStatus status = state().status;
  if (status == VpnStatus::connected) co_return;
  if (status == VpnStatus::connecting || disconnectFuture_) co_return;
  const std::uint64_t seq = ++reconcileSeq_;
  const std::optional<DesktopVpnStatusSnapshot> snapshot = co_await readStatus();
  if (opEpoch_ != op || reconcileSeq_ != seq) co_return;
  if (isCleanlyDisconnected(snapshot)) {
    copy({.status = VpnStatus::disconnected, .networkBlocked = false});
  } else {
    requireRecovery(snapshot, messages::kVerifyRestoration);
  }
}

// ---- Tunnels this controller did not ask for -------------------------------------------------

void VpnNotifier::watchService() {
  if (watchSub_.isActive() || !desktopVpn_) return;
  watchSub_ = desktopVpn_->events().listen(
      [this](const DesktopVpnEventPtr& event) { onUnsolicitedEvent(event); },
      [](std::exception_ptr) {
        // A malformed event changes nothing.
      });
}

// Another program (the command-line client, say) drives the same service. Its tunnel is never
// taken over: a reconciliation finds it not cleanly disconnected and the state becomes unverified,
// which asks the user to disconnect. Only while no connect or disconnect of this controller runs.
void VpnNotifier::onUnsolicitedEvent(const DesktopVpnEventPtr& event) {
  if (disconnectFuture_ || !connectWait_.expired()) return;
  const VpnStatus status = state().status;
  if (status == VpnStatus::disconnected) {
    const auto* error = as<DesktopVpnError>(event);
    const bool reportsTunnel = as<DesktopVpnConnecting>(event) != nullptr ||
                               as<DesktopVpnConnected>(event) != nullptr ||
                               (error != nullptr && error->protectionActive);
    if (reportsTunnel) (void)reconcileServiceState();
    return;
  }
  // That program's disconnect: a tunnel shown as unverified may be gone, which only the
  // service's status can confirm. A closed pipe tells nothing of the tunnel; the readiness
  // check that follows it reconciles.
  const auto* disconnected = as<DesktopVpnDisconnected>(event);
  if (status == VpnStatus::unverified && disconnected != nullptr &&
      disconnected->reason != "pipe_closed") {
    (void)reconcileServiceState();
  }
}

void VpnNotifier::requireRecovery(const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                                  std::string message) {
  const bool blocked = snapshot ? snapshot->protectionActive : state().networkBlocked;
  copy({
      .status = VpnStatus::unverified,
      .exitIp = kNoExitIp,
      .connectError = std::move(message),
      .networkBlocked = blocked,
      .activeKillSwitch = false,
      .activeDnsProtection = false,
  });
}

async::Future<std::optional<DesktopVpnStatusSnapshot>> VpnNotifier::readStatus() {
  std::shared_ptr<service::DesktopVpnService> facade = desktopVpn_;
  std::optional<DesktopVpnStatusSnapshot> snapshot;
  try {
    snapshot = co_await facade->status();
  } catch (...) {
    snapshot.reset();
  }
  co_return snapshot;
}

void VpnNotifier::stop() {
  eventSub_.cancel();
  clockTimer_.cancel();
  sampleTimer_.cancel();
  timeoutTimer_.cancel();
  pingTimer_.cancel();
  firstPingTimer_.cancel();
  traceTimer_.cancel();
}

void VpnNotifier::releaseConnectWait() {
  // The flow that waits would drop the answer anyway: let it end now rather than after 125 seconds.
  if (auto wait = connectWait_.lock()) wait->finish(false);
}

void VpnNotifier::onDispose() {
  ++opEpoch_;
  releaseConnectWait();
  stop();
  watchSub_.cancel();
  if (desktopVpn_) desktopVpn_->dispose();
}

}  // namespace quillmere::connection
