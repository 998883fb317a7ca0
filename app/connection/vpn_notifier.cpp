/*
 * Moves the connection record between its states in answer to user requests, service events and
 * status reads. Connecting is handed to ConnectFlow and the running tunnel to LiveSession, while
 * selection, disconnect and reconciliation are coroutines here. Since the state can change during
 * any await, they compare opEpoch_ or test the state again before they publish. Disconnect and
 * reconciliation both end in a status read, and whatever that read does not show as cleanly
 * disconnected becomes unverified. Changes are published through setState, mostly by way of copy,
 * which also decides whether an error text survives.
 */
#include "connection/vpn_notifier.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "connection/connect_flow.h"
#include "connection/recent_servers.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"

namespace quillmere::connection {

using service::DesktopVpnTunnelState;

bool onLocation(const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                const ServerModel& location) {
  // The service reports a numeric id and the catalog a text one, so they are compared as decimal
  // text: 42 matches "42" but not "042". A missing id or address counts as no match.
  return snapshot && snapshot->state == DesktopVpnTunnelState::connected && snapshot->serverId &&
         std::to_string(*snapshot->serverId) == location.id && snapshot->server &&
         *snapshot->server == location.ip;
}

bool isCleanlyDisconnected(const std::optional<DesktopVpnStatusSnapshot>& snapshot) {
  // A failed status read gives none and so is never clean. A disconnected tunnel whose protection
  // is still on is not clean either, because traffic may still be held back.
  return snapshot && snapshot->state == DesktopVpnTunnelState::disconnected &&
         !snapshot->protectionActive;
}

// ---- Building and small helpers ---------------------------------------------------------------

VpnState VpnNotifier::build(providers::Ref& ref) {
  desktopVpn_ = ref.read(service::desktopVpnServiceProvider);
  catalog_ = ref.read(vpnCatalogProvider);
  notifications_ = ref.read(notificationServiceProvider);
  preferences_ = ref.read(platform::preferencesProvider);
  // The dispose callback holds only a weak pointer, so registering it does not keep the notifier
  // alive.
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  ref.onDispose([weak] {
    if (auto self = weak.lock()) self->onDispose();
  });
  return VpnState{};
}

// Any copy that does not name connectError clears the message on show, because copyWith never
// carries it over. Pass the text again to keep it.
void VpnNotifier::copy(VpnState::Changes changes) {
  setState(state().copyWith(std::move(changes)));
}

settings::SettingsState VpnNotifier::settings() {
  if (!mounted()) return {};
  return ref().read(settings::settingsProvider);
}

void VpnNotifier::storeLastServerId(const std::string& id) {
  // The opener and the value are parameters, not captures: parameters are copied into the
  // coroutine's frame, while captures would die with this temporary lambda at the first
  // suspension.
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
  return session_.armedTimers();
}

// ---- Select and default location --------------------------------------------------------------

void VpnNotifier::selectServer(const ServerModel& server) {
  if (!mounted()) return;
  // The catalog's own current record is what gets selected and stored; the caller's copy may be
  // out of date and serves only for the lookup and the online check.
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
  // An error text also closes the choice, since selecting a location would wipe it before the user
  // has dealt with it.
  auto open = [this] {
    const VpnState& s = state();
    return !s.currentServer && s.status == VpnStatus::disconnected && !s.networkBlocked &&
           !s.connectError;
  };
  // Leaving here keeps defaultChosen_ false, so a call made before the catalog has loaded does not
  // use up the single choice.
  if (!open() || catalog_->eligible().empty()) co_return;
  // Set before the await, so that a second call arriving while the stored id is read stops at the
  // guard above.
  defaultChosen_ = true;

  const std::optional<std::string> lastId = co_await readLastServerId();
  // The user may have selected or connected during the read. The choice then stays spent and is
  // not made again in this run.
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
    // The keys are views into the id strings of `eligible`, so that vector must not change while
    // the map is in use.
    ping.reserve(eligible.size());
    // emplace ignores an id already present, so the first entry wins: if "7" is listed with 30 ms
    // and later with 80 ms, both rank as 30. Every candidate comes from `eligible`, so ping.at
    // below always finds its key.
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
  return ConnectFlow::run(shared_from_this(), std::move(server));
}

// Settles the state after a switch that did not succeed. If the service still reports the previous
// location, the record from before the switch returns with the message added; otherwise the tunnel
// is treated as gone or unknown.
void VpnNotifier::applySwitchStatus(const VpnState& previous,
                                    const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                                    std::string message) {
  if (previous.currentServer && onLocation(snapshot, *previous.currentServer)) {
    // The session clock resumes from the service's own uptime, so the time spent on the attempted
    // switch is counted too.
    const Duration uptime = std::chrono::duration_cast<Duration>(snapshot->uptime);
    setState(previous.copyWith({.sessionDuration = uptime, .connectError = message}));
    elapsed_ = uptime;
    session_.start();
    return;
  }
  const bool disconnected = snapshot && snapshot->state == DesktopVpnTunnelState::disconnected;
  if (!disconnected) message += messages::kConfirmRestoration;
  // Disconnected with protection still on gives status disconnected plus networkBlocked, for which
  // recoveryRequired() is still true. Without a snapshot the status is unverified and
  // networkBlocked is false.
  copy({
      .status = disconnected ? VpnStatus::disconnected : VpnStatus::unverified,
      .exitIp = kNoExitIp,
      .connectError = std::move(message),
      .networkBlocked = snapshot && snapshot->protectionActive,
      .activeKillSwitch = false,
      .activeDnsProtection = false,
  });
}

// ---- Disconnect, reconciliation, recovery -----------------------------------------------------

async::Future<void> VpnNotifier::disconnect() {
  if (disconnectFuture_) return *disconnectFuture_;
  async::Completer<void> done;
  // Stored before the run starts, because the run clears it at its end; storing it afterwards
  // could leave a finished future behind and block later disconnects. For the same reason the
  // return below uses `done`, not the member.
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
  // Cleared before completing, so a caller that resumes on completion no longer finds a disconnect
  // in flight.
  disconnectFuture_.reset();
  if (failure) {
    done.completeError(failure);
  } else {
    done.complete();
  }
}

async::Future<void> VpnNotifier::disconnectOnce() {
  auto self = shared_from_this();
  // Makes a reconciliation that is still waiting for its status drop the result, so it cannot
  // overwrite the outcome of this disconnect.
  ++opEpoch_;
  releaseConnectWait();
  copy({.status = VpnStatus::disconnecting});
  stop();

  bool confirmed = false;
  try {
    co_await desktopVpn_->disconnect();
    const std::optional<DesktopVpnStatusSnapshot> after = co_await readStatus();
    // The return of the disconnect call alone proves nothing. Throwing here sends an unclean or
    // unread status down the same path as a failed call.
    if (!isCleanlyDisconnected(after)) throw StateError("Restoration not acknowledged by STATUS");
    confirmed = true;
  } catch (...) {
    confirmed = false;
  }

  if (!confirmed) {
    // networkBlocked is not named, so a block known earlier stays on record.
    copy({
        .status = VpnStatus::unverified,
        .connectError = messages::kDisconnectUnconfirmed,
        .activeKillSwitch = false,
        .activeDnsProtection = false,
    });
    co_return;
  }
  session_.clearProbes();
  // The current location stays selected for the next connect. The session's duration and byte
  // totals are not reset by this copy either.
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
  // A connected state belongs to the live session, and a running connect or disconnect settles its
  // own result, so none of them is touched here.
  if (status == VpnStatus::connected) co_return;
  if (status == VpnStatus::connecting || disconnectFuture_) co_return;
  // Only the latest call may publish: if two overlap with numbers 4 and 5, the first finds 5 after
  // its await and leaves.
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
  // An active subscription makes a repeated call harmless; a second one would handle each event
  // twice.
  if (watchSub_.isActive() || !desktopVpn_) return;
  watchSub_ = desktopVpn_->events().listen(
      [this](const service::DesktopVpnEventPtr& event) { onUnsolicitedEvent(event); },
      [](std::exception_ptr) {
        // A malformed event changes nothing.
      });
}

// Another program (the command-line client, say) drives the same service. Its tunnel is never
// taken over: a reconciliation finds it not cleanly disconnected and the state becomes unverified,
// which asks the user to disconnect. Only while no connect or disconnect of this controller runs.
void VpnNotifier::onUnsolicitedEvent(const service::DesktopVpnEventPtr& event) {
  if (disconnectFuture_ || !connectWait_.expired()) return;
  const service::DesktopVpnEvent* seen = event.get();
  const VpnStatus status = state().status;
  if (status == VpnStatus::disconnected) {
    const auto* error = dynamic_cast<const service::DesktopVpnError*>(seen);
    const bool reportsTunnel =
        dynamic_cast<const service::DesktopVpnConnecting*>(seen) != nullptr ||
        dynamic_cast<const service::DesktopVpnConnected*>(seen) != nullptr ||
        (error != nullptr && error->protectionActive);
    // The event is only a prompt to look: the new state comes from the status read, not from the
    // event's content.
    if (reportsTunnel) (void)reconcileServiceState();
    return;
  }
  // That program's disconnect: a tunnel shown as unverified may be gone, which only the
  // service's status can confirm. A closed pipe tells nothing of the tunnel; the readiness
  // check that follows it reconciles.
  const auto* disconnected = dynamic_cast<const service::DesktopVpnDisconnected*>(seen);
  if (status == VpnStatus::unverified && disconnected != nullptr &&
      disconnected->reason != "pipe_closed") {
    (void)reconcileServiceState();
  }
}

void VpnNotifier::requireRecovery(const std::optional<DesktopVpnStatusSnapshot>& snapshot,
                                  std::string message) {
  // Without a snapshot nothing new is known about the block, so the earlier flag is kept rather
  // than cleared.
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
  // The local shared pointer keeps the facade alive across the await, and no member is touched
  // after it.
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
  session_.stop();
}

void VpnNotifier::releaseConnectWait() {
  // The flow that waits would drop the answer anyway: let it end now rather than after 125 seconds.
  if (auto wait = connectWait_.lock()) wait->finish(ConnectAnswer::unanswered);
}

void VpnNotifier::onDispose() {
  // The epoch moves first, so a reconciliation resumed later sees that it is stale and does not
  // publish to a disposed notifier. The subscription is cancelled before the facade it listens to
  // is disposed.
  ++opEpoch_;
  releaseConnectWait();
  stop();
  watchSub_.cancel();
  if (desktopVpn_) desktopVpn_->dispose();
}

}  // namespace quillmere::connection
