/*
 * Drives a connect or a location switch as one coroutine: steps() runs the other members in a
 * fixed order, and they hand results on through members such as eligible_, target_ and wait_. A
 * switch starts from a connected state, so it skips the catalog revalidation, the readiness loop
 * and the clean-disconnect check, and has its outcome compared with the service's status instead.
 * The answer travels from the event listener through the shared ConnectWait into send(), after
 * which steps() picks the ending. Each flow takes a new number from the owner's opEpoch_, which
 * makes an older flow stop at its next check.
 */
#include "connection/connect_flow.h"

#include <exception>
#include <utility>

#include "connection/vpn_notifier.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "core/text/text.h"

namespace quillmere::connection {

using service::DesktopVpnConnected;
using service::DesktopVpnDisconnected;
using service::DesktopVpnError;
using service::DesktopVpnEventPtr;
using service::DesktopVpnStatusSnapshot;
using namespace std::chrono_literals;

namespace {

constexpr Duration kReadinessRetryWait = 2s;
constexpr int kReadinessAttempts = 3;
constexpr Duration kAnswerWait = 125s;

void vpnLog(const std::string& message) {
  log::write("VPN", message);
}

// Gives null for an event of another type, so a caller can test and bind in one condition. The
// pointer is borrowed from `event` and must not outlive it.
template <class E>
const E* as(const DesktopVpnEventPtr& event) {
  return dynamic_cast<const E*>(event.get());
}

}  // namespace

ConnectFlow::ConnectFlow(std::shared_ptr<VpnNotifier> owner, catalog::ServerModel server)
    : owner_(std::move(owner)), server_(std::move(server)) {}

async::Future<void> ConnectFlow::run(std::shared_ptr<VpnNotifier> owner,
                                     catalog::ServerModel server) {
  // The flow must be owned by a shared_ptr because steps() calls shared_from_this(), which throws
  // on an unowned object. This local pointer ends with the call; the copy held in the coroutine
  // keeps the flow alive across its waits.
  auto flow = std::make_shared<ConnectFlow>(std::move(owner), std::move(server));
  return flow->steps();
}

// Meaningful only after begin() has set op_. It tests for inequality, so one later increment of
// opEpoch_ ends this flow for good.
bool ConnectFlow::superseded() const {
  return owner_->opEpoch_ != op_;
}

async::Future<void> ConnectFlow::steps() {
  auto self = shared_from_this();
  // The guards run before begin() so that a refused attempt does not raise opEpoch_ and cannot
  // supersede an operation already under way.
  if (!owner_->mounted() || !guards()) co_return;
  begin();
  if (!isSwitch_ && !co_await revalidate()) co_return;
  retarget();
  if (!isSwitch_ && !co_await ready()) co_return;
  vpnLog("Service pipe connected");
  if (!isSwitch_ && !co_await cleanSlate()) co_return;

  // Listening starts before the request goes out, so an answer that arrives while connect() is
  // still pending is kept in the completer and not lost.
  listen();
  bool failed = false;
  ConnectAnswer answer = ConnectAnswer::unanswered;
  bool switchVerified = false;
  try {
    answer = co_await send();
    if (superseded()) co_return;
    if (isSwitch_) {
      switchVerified = co_await verifySwitch(answer);
      if (superseded()) co_return;
    }
  } catch (...) {
    // co_await is not allowed inside a catch handler, so the handler only records the failure and
    // the recovery, which has to wait, runs after it.
    failed = true;
  }
  // A throw in send() skips the cancel at its end, so the subscription is ended here before
  // recovery reads the status.
  wait_->sub.cancel();

  if (failed) {
    co_await recoverFromFailure();
    co_return;
  }
  if (isSwitch_ && !switchVerified) {
    owner_->applySwitchStatus(previous_, switchSnapshot_,
                              wait_->message.value_or(messages::kSwitchUnconfirmed));
    co_return;
  }
  // A confirmation is not enough by itself: if the state has left connecting in the meantime,
  // settleUnconfirmed() reads the status before anything is shown.
  if (answer == ConnectAnswer::confirmed && owner_->state().status == VpnStatus::connecting) {
    succeed();
    co_return;
  }
  co_await settleUnconfirmed(answer);
}

bool ConnectFlow::guards() {
  VpnNotifier& n = *owner_;
  const VpnState& s = n.state();
  // The status checks refuse silently, since another operation or an unverified state already owns
  // what is shown; the later refusals set a message.
  if (s.status == VpnStatus::unverified) return false;
  if (s.status == VpnStatus::connecting || n.disconnectFuture_) return false;
  if (s.status == VpnStatus::disconnecting) return false;
  if (!server_.isEligibleAt()) {
    n.copy({.connectError = messages::kServerUnavailable});
    return false;
  }
  if (n.state().networkBlocked) {
    n.copy({.connectError = messages::kRestoreAccessFirst});
    return false;
  }

  // Copied before begin() overwrites the status, because a switch that cannot be verified passes
  // this state to applySwitchStatus().
  previous_ = n.state();
  isSwitch_ = previous_.status == VpnStatus::connected;
  if (isSwitch_ && previous_.currentServer && previous_.currentServer->id == server_.id) {
    return false;  // already there
  }
  // A switch gets its target from this lookup alone, so an empty result refuses it. A fresh
  // connect may pass with nothing found, as revalidate() looks again.
  eligible_ = n.catalog_->currentEligible(server_.id, server_.countryCode);
  if (isSwitch_ && !eligible_) {
    n.copy({.connectError = messages::kRefreshBeforeSwitching});
    return false;
  }
  // Comes after the last refusal, so a refused switch leaves the live session running.
  if (isSwitch_) n.stop();
  return true;
}

void ConnectFlow::begin() {
  // If opEpoch_ was 4, both become 5: a flow holding 4 is now superseded, and this one will be
  // when the counter reaches 6.
  op_ = ++owner_->opEpoch_;
  owner_->copy({.status = VpnStatus::connecting, .currentServer = server_});
}

async::Future<bool> ConnectFlow::revalidate() {
  auto self = shared_from_this();
  eligible_ = co_await owner_->catalog_->revalidate(server_.id, server_.countryCode);
  if (superseded()) co_return false;
  if (!eligible_) {
    owner_->copy(
        {.status = VpnStatus::disconnected, .connectError = messages::kRevalidationFailed});
    co_return false;
  }
  co_return true;
}

void ConnectFlow::retarget() {
  // eligible_ holds a value here: guards() ensured it for a switch, revalidate() for a fresh
  // connect.
  target_ = *eligible_;
  owner_->stop();
  owner_->copy({.status = VpnStatus::connecting, .currentServer = target_});
}

async::Future<bool> ConnectFlow::ready() {
  auto self = shared_from_this();
  VpnNotifier& n = *owner_;
  for (int attempt = 1; attempt <= kReadinessAttempts; ++attempt) {
    bool available = false;
    bool failed = false;
    try {
      available = co_await n.desktopVpn_->isAvailable();
    } catch (...) {
      failed = true;
    }
    if (superseded()) co_return false;
    if (failed) break;  // a failed check is not retried
    if (available) co_return true;
    // The last attempt leaves before the delay, so three unavailable answers cost two waits, 4
    // seconds in all, besides the checks themselves.
    if (attempt == kReadinessAttempts) break;
    vpnLog("Service not ready — attempt " + std::to_string(attempt) + "/3, waiting 2s…");
    n.copy({.connectError = messages::kServiceStarting});
    co_await async::delay(kReadinessRetryWait);
    // The status is checked too, because it can leave connecting without the counter being raised.
    if (superseded() || n.state().status != VpnStatus::connecting) co_return false;
    n.copy({});
  }
  vpnLog("VPN service pipe not available after 3 attempts");
  n.copy({.status = VpnStatus::disconnected, .connectError = messages::kServiceNotReady});
  co_return false;
}

async::Future<bool> ConnectFlow::cleanSlate() {
  auto self = shared_from_this();
  const std::optional<DesktopVpnStatusSnapshot> before = co_await owner_->readStatus();
  if (superseded()) co_return false;
  if (!isCleanlyDisconnected(before)) {
    owner_->requireRecovery(before, messages::kRestorePreviousSession);
    co_return false;
  }
  co_return true;
}

void ConnectFlow::listen() {
  wait_ = std::make_shared<ConnectWait>();
  owner_->connectWait_ = wait_;
  // The wait owns this subscription, so the callback holds the wait weakly to avoid a cycle, and
  // copies the target's values so as not to depend on the flow.
  std::weak_ptr<ConnectWait> weakWait = wait_;
  std::weak_ptr<VpnNotifier> weakOwner = owner_;
  const bool isSwitch = isSwitch_;
  const std::string targetIp = target_.ip;
  const std::string targetId = target_.id;
  wait_->sub = owner_->desktopVpn_->events().listen(
      [weakWait, weakOwner, isSwitch, targetIp, targetId](const DesktopVpnEventPtr& event) {
        auto w = weakWait.lock();
        // The first answer wins: after an error, a following disconnect cannot turn refused into
        // dropped.
        if (!w || w->answer.isCompleted()) return;
        if (const auto* connected = as<DesktopVpnConnected>(event)) {
          if (isSwitch && connected->server != targetIp) return;  // another location's tunnel
          // The details are stored before finish(), since completing the answer lets the flow go
          // on to read them.
          w->ip = connected->ip;
          w->sessionEpoch = connected->sessionEpoch;
          w->finish(ConnectAnswer::confirmed);
        } else if (const auto* error = as<DesktopVpnError>(event)) {
          w->message = error->message;
          if (error->rejectsSelectedServer()) {
            auto owner = weakOwner.lock();
            if (owner && owner->mounted()) owner->catalog_->onServerUnavailable(targetId);
          }
          w->errorProtection = error->protectionActive;
          w->finish(ConnectAnswer::refused);
        } else if (as<DesktopVpnDisconnected>(event) != nullptr) {
          w->finish(ConnectAnswer::dropped);
        }
      },
      [](std::exception_ptr) {
        // A malformed event is not an answer; the wait goes on.
      });
}

async::Future<ConnectAnswer> ConnectFlow::send() {
  auto self = shared_from_this();
  VpnNotifier& n = *owner_;
  // One copy of the settings serves both the request and succeed(), so a setting changed during
  // the wait is not shown as active for this tunnel.
  chosen_ = n.settings();
  // The catalog may have changed during the earlier waits, so the target is looked up again just
  // before sending. The throw leads to recoverFromFailure().
  if (!n.catalog_->currentEligible(target_.id, target_.countryCode)) {
    n.catalog_->refresh();
    throw StateError("Selected server became unavailable");
  }
  service::DesktopVpnConnectRequest request{
      .serverId = target_.id,
      .countryCode = text::toUpperAscii(target_.countryCode),
      .killSwitch = chosen_.killSwitch,
      .dnsProtection = chosen_.dnsLeakProtection,
      .isSwitch = isSwitch_,
  };
  co_await n.desktopVpn_->connect(std::move(request));
  if (superseded()) co_return ConnectAnswer::unanswered;

  std::weak_ptr<ConnectWait> weakWait = wait_;
  // Armed after delivery, so time spent in connect() does not count towards the 125 seconds.
  wait_->deadline = async::Timer::once(kAnswerWait, [weakWait] {
    if (auto w = weakWait.lock()) w->finish(ConnectAnswer::unanswered);
  });
  const ConnectAnswer answer = co_await wait_->answer.future();
  wait_->sub.cancel();
  co_return answer;
}

async::Future<bool> ConnectFlow::verifySwitch(ConnectAnswer answer) {
  auto self = shared_from_this();
  // Read even when the answer was not a confirmation, because applySwitchStatus() needs the
  // snapshot for a failed switch as well.
  switchSnapshot_ = co_await owner_->desktopVpn_->status();
  co_return answer == ConnectAnswer::confirmed&& onLocation(switchSnapshot_, target_);
}

void ConnectFlow::succeed() {
  VpnNotifier& n = *owner_;
  n.elapsed_ = Duration{0};
  // Must be set before session_.start(), which reads the epoch to decide whether to arm the
  // session time-out.
  n.sessionEpoch_ = wait_->sessionEpoch;
  n.copy({
      .status = VpnStatus::connected,
      .downSeries = zeroSeries(),
      .upSeries = zeroSeries(),
      .sessionDownloadedBytes = 0,
      .sessionUploadedBytes = 0,
      .livePingMs = std::optional<int>{},
      .exitIp = wait_->ip.value_or(kNoExitIp),
      .jitter = -1.0,
      .hopCount = -1,
      .packetLoss = 0.0,
      .networkBlocked = false,
      .activeKillSwitch = chosen_.killSwitch,
      .activeDnsProtection = chosen_.dnsLeakProtection,
  });
  n.session_.start();
  n.storeLastServerId(target_.id);
  n.addRecent(target_.id);
}

async::Future<void> ConnectFlow::settleUnconfirmed(ConnectAnswer answer) {
  auto self = shared_from_this();
  const std::optional<DesktopVpnStatusSnapshot> after = co_await owner_->readStatus();
  if (superseded()) co_return;
  std::optional<std::string> message;
  if (answer != ConnectAnswer::confirmed) {
    message = wait_->message.value_or(messages::kConnectionFailed);
  }
  owner_->copy({
      .status = isCleanlyDisconnected(after) ? VpnStatus::disconnected : VpnStatus::unverified,
      .connectError = message,
      .networkBlocked = after ? after->protectionActive : wait_->errorProtection,
  });
}

async::Future<void> ConnectFlow::recoverFromFailure() {
  auto self = shared_from_this();
  if (superseded()) co_return;
  if (isSwitch_) {
    std::optional<DesktopVpnStatusSnapshot> snapshot;
    // A failed read is swallowed so that the switch still ends in applySwitchStatus(), with an
    // empty snapshot.
    try {
      snapshot = co_await owner_->desktopVpn_->status();
    } catch (...) {
      snapshot.reset();
    }
    if (superseded()) co_return;
    owner_->applySwitchStatus(previous_, snapshot, messages::kSwitchUnconfirmed);
    co_return;
  }
  vpnLog("Service connect failed");
  const std::optional<DesktopVpnStatusSnapshot> snapshot = co_await owner_->readStatus();
  if (superseded()) co_return;
  owner_->requireRecovery(snapshot, messages::kResponseUnverified);
}

}  // namespace quillmere::connection
