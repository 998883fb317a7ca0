// A long run in virtual time: thousands of connects, switches, drops, time-outs and disconnects
// against a service that answers late, wrongly or not at all. Every published state must be one the
// controller allows, and nothing of a live session may outlive it.
#include <gtest/gtest.h>

#include <any>
#include <random>
#include <set>
#include <utility>

#include "connection_fakes.h"

namespace quillmere::connection::testing {
namespace {

// A facade whose every answer is drawn at random, keeping a rough model of the service so that its
// status mostly agrees with its events.
class ChaosFacade final : public service::DesktopVpnService {
 public:
  // The generator is kept by reference and shared with the test's own choices, so one seed drives
  // both. It must outlive the facade.
  ChaosFacade(std::mt19937& rng, std::map<std::string, std::string> ipOf)
      : rng_(rng), ipOf_(std::move(ipOf)) {}

  // One draw is compared with rising limits: below 0.85 the service is available, from there to
  // 0.95 it is not, and the rest fails.
  async::Future<bool> isAvailable() override {
    const double r = draw();
    if (r < 0.85) return answer(true, upTo(2s));
    if (r < 0.95) return answer(false, upTo(1s));
    return failure<bool>(upTo(1s));
  }

  // Delivery and outcome are separate. The future completes when the request is delivered, and the
  // outcome follows as an event up to 8 s later.
  async::Future<void> connect(DesktopVpnConnectRequest request) override {
    ++requests;
    if (draw() < 0.1) return asVoid(failure<bool>(upTo(1s)));
    const Duration delivered = upTo(1s);
    later(delivered, [this, request] {
      // Seven in ten connect, one in ten reports an error and one in ten drops. The remaining
      // tenth sends no event, so the controller has to end its wait itself.
      const double r = draw();
      const Duration after = upTo(8s);
      if (r < 0.7) {
        later(after, [this, request] {
          // The model changes before the event goes out, so a status read prompted by the event
          // already sees the new tunnel.
          model_ = {DesktopVpnTunnelState::connected, ipOf_[request.serverId],
                    std::stoll(request.serverId), draw() < 0.2, 0s};
          // One event in ten names an address that differs from the model's, and one in five has
          // no epoch, which leaves that session without a time-out.
          emit(std::make_shared<service::DesktopVpnConnected>(
              draw() < 0.1 ? std::string("10.99.99.99") : ipOf_[request.serverId],
              std::string("198.51.100.9"),
              draw() < 0.2 ? std::nullopt : std::optional<std::string>(nextEpoch())));
        });
      } else if (r < 0.8) {
        later(after, [this] {
          const bool held = draw() < 0.5;
          model_ = {DesktopVpnTunnelState::error, {}, {}, held};
          emit(std::make_shared<service::DesktopVpnError>("Engine failed", held));
        });
      } else if (r < 0.9) {
        later(after, [this] {
          model_ = {};
          emit(std::make_shared<service::DesktopVpnDisconnected>(std::string("engine_exit")));
        });
      }
    });
    return asVoid(answer(true, delivered));
  }

  async::Future<void> disconnect() override {
    ++disconnects;
    const double r = draw();
    async::Completer<bool> done;
    held_.push_back(done);
    if (r < 0.8) {
      later(upTo(3s), [this, done] {
        model_ = {};
        // One confirmation in twenty leaves protection active, so the controller must not take the
        // answer alone as a disconnect.
        model_.protectionActive = draw() < 0.05;
        emit(std::make_shared<service::DesktopVpnDisconnected>(std::string("user_request")));
        done.complete(true);
      });
    } else if (r < 0.9) {
      // This failure may take up to 70 s, the longest delay in this facade. The wait at the end of
      // the test has to be longer.
      later(upTo(70s), [done] { done.completeError(StateError("Not confirmed")); });
    } else {
      later(upTo(2s), [done] { done.complete(true); });  // confirmed, but nothing changed
    }
    return asVoid(done.future());
  }

  async::Future<std::optional<DesktopVpnStatusSnapshot>> status() override {
    const double r = draw();
    // The model is copied when the call is made, not when the answer arrives, so an answer can be
    // up to a second out of date.
    if (r < 0.85) return answer(std::optional<DesktopVpnStatusSnapshot>(model_), upTo(1s));
    if (r < 0.92) return answer(std::optional<DesktopVpnStatusSnapshot>(), upTo(1s));
    return failure<std::optional<DesktopVpnStatusSnapshot>>(upTo(1s));
  }

  async::Stream<DesktopVpnEventPtr> events() override { return events_.stream(); }

  async::Future<void> sendSessionTimeout(std::string) override {
    // Counted so that the test can check that the time-out was reached. The call completes with no
    // delay, and the tunnel's end follows within 2 s as an event.
    ++timeouts;
    later(upTo(2s), [this] {
      model_ = {};
      emit(std::make_shared<service::DesktopVpnDisconnected>(std::string("session_timeout")));
    });
    return asVoid(answer(true, Duration{0}));
  }
  async::Future<DesktopVpnTelemetry> telemetry() override {
    totals_.downBytes += static_cast<std::int64_t>(draw() * 2'000'000);
    totals_.upBytes += static_cast<std::int64_t>(draw() * 500'000);
    // Now and then the totals fall back to zero, as after an adapter reset, and the controller
    // must cope with a falling count. Answers take up to 3 s, longer than the one-second sampling
    // tick.
    if (draw() < 0.02) totals_ = {};
    return answer(totals_, upTo(3s));
  }
  async::Future<std::optional<int>> ping(std::string) override {
    return answer(
        draw() < 0.2 ? std::optional<int>() : std::optional<int>(20 + upTo(50ms).count() / 1000),
        upTo(5s));
  }
  async::Future<std::optional<int>> hopCount(std::string) override {
    return answer(draw() < 0.3 ? std::optional<int>() : std::optional<int>(8), upTo(15s));
  }
  void dispose() override {
    disposed = true;
    events_.close();
  }

  // What the service may do on its own during a session.
  void disturb() {
    const double r = draw();
    if (r < 0.3) {
      model_ = {DesktopVpnTunnelState::error, {}, {}, draw() < 0.5};
      emit(std::make_shared<service::DesktopVpnDisconnected>(std::string("engine_exit")));
    } else if (r < 0.5) {
      // The model is left as it was, so the next status may still report a tunnel after this
      // error.
      emit(std::make_shared<service::DesktopVpnError>("Tunnel error", draw() < 0.5));
    } else if (r < 0.7) {
      emit(std::make_shared<service::DesktopVpnConnecting>());
    } else if (r < 0.9) {
      // With no tunnel in the model the address is empty, and the epoch is new each time, so the
      // event may not fit the session it reaches.
      emit(std::make_shared<service::DesktopVpnConnected>(
          model_.server.value_or(""), std::string("198.51.100.10"), nextEpoch()));
    } else if (!events_.isClosed()) {
      // Goes to the stream directly, not through emit(), and so needs its own check for a closed
      // stream.
      events_.addError(FormatError("Missing service protection state"));
    }
  }

  bool hasListener() const { return events_.hasListener(); }
  // The stored tasks capture this, so they are dropped before the facade goes. The test calls it
  // after its last checks.
  void release() {
    timers_.clear();
    held_.clear();
  }
  int requests = 0;
  int disconnects = 0;
  int timeouts = 0;
  bool disposed = false;

 private:
  // Gives "e1", "e2" and so on without repeats, so a time-out armed for one epoch cannot match a
  // later one.
  std::string nextEpoch() {
    std::string epoch = std::to_string(++epochs_);
    epoch.insert(0, 1, 'e');
    return epoch;
  }
  double draw() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  // Both ends are included, so an answer may come with no delay at all.
  Duration upTo(Duration most) {
    return Duration(std::uniform_int_distribution<std::int64_t>(0, most.count())(rng_));
  }
  void emit(DesktopVpnEventPtr event) {
    // Tasks started before dispose() can still run after it, and the check here covers all of
    // them.
    if (!events_.isClosed()) events_.add(std::move(event));
  }
  template <class T>
  async::Future<T> answer(T value, Duration after) {
    async::Completer<T> done;
    held_.push_back(done);
    later(after, [done, value] { done.complete(value); });
    return done.future();
  }
  template <class T>
  async::Future<T> failure(Duration after) {
    async::Completer<T> done;
    held_.push_back(done);
    later(after, [done] { done.completeError(StateError("Scripted failure")); });
    return done.future();
  }
  // The future is taken by value because a coroutine keeps its parameters in its own frame, so it
  // outlives the caller's temporary. An error in it passes through co_await to the void result.
  static async::Future<void> asVoid(async::Future<bool> f) { co_await f; }
  void later(Duration delay, std::function<void()> task) {
    // Timers that have fired are removed on each call; otherwise the list would grow through
    // thousands of steps.
    std::erase_if(timers_, [](const async::Timer& t) { return !t.isActive(); });
    timers_.push_back(async::Timer::once(delay, std::move(task)));
  }

  std::mt19937& rng_;
  std::map<std::string, std::string> ipOf_;
  DesktopVpnStatusSnapshot model_{};
  DesktopVpnTelemetry totals_{};
  int epochs_ = 0;
  async::StreamController<DesktopVpnEventPtr> events_;
  std::vector<async::Timer> timers_;
  // std::any lets completers of different result types share one list, where they stay until
  // release().
  std::vector<std::any> held_;
};

bool allowed(VpnStatus from, VpnStatus to) {
  using S = VpnStatus;
  // Most updates change figures and not the status, so staying in a status is allowed.
  if (from == to) return true;
  static const std::set<std::pair<S, S>> transitions = {
      {S::disconnected, S::connecting},    {S::connected, S::connecting},
      {S::connecting, S::connected},       {S::connecting, S::disconnected},
      {S::connecting, S::unverified},      {S::connected, S::unverified},
      {S::disconnected, S::disconnecting}, {S::connecting, S::disconnecting},
      {S::connected, S::disconnecting},    {S::unverified, S::disconnecting},
      {S::disconnecting, S::disconnected}, {S::disconnecting, S::unverified},
      {S::disconnected, S::unverified},    {S::unverified, S::disconnected},
  };
  // Pairs not in the table are errors. Unverified to connecting is absent, because recovery ends
  // by a disconnect or a clean reconciliation, and disconnected to connected is absent, because a
  // tunnel is reached through connecting.
  return transitions.count({from, to}) != 0;
}

TEST(ConnectionSoakTest, RandomCyclesKeepTheStateSoundAndLeaveNothingBehind) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    async::VirtualEventLoop loop;
    log::CapturingSink logs;
    std::mt19937 rng(seed);
    const std::vector<ServerModel> locations = {location("1", "Frankfurt"),
                                                location("2", "Paris", 35, "FR"),
                                                location("3", "Tokyo", 120, "JP")};
    std::map<std::string, std::string> ipOf;
    for (const ServerModel& m : locations)
      ipOf[m.id] = m.ip;
    auto facade = std::make_shared<ChaosFacade>(rng, ipOf);
    auto catalog = std::make_shared<FakeCatalog>();
    catalog->servers = locations;
    auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
    settings::SettingsState chosen;
    // A limit of one minute lets sessions reach their time-out between random actions; the check
    // on facade->timeouts depends on it.
    chosen.idleTimeoutMinutes = 1;
    chosen.killSwitch = true;

    providers::ProviderContainer container({
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        vpnCatalogProvider.overrideWithValue(catalog),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(std::make_shared<platform::FakeNotifier>())),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        settings::settingsProvider.overrideWith(
            [chosen] { return std::make_shared<FixedSettings>(chosen); }),
    });
    auto vpn = container.read(vpnProvider.notifier());
    container.read(vpnEventLogProvider);

    // ADD_FAILURE() does not stop the test, so this count ends the run at the first broken rule
    // instead of reporting it at every later step.
    int bad = 0;
    std::map<VpnStatus, int> seen;
    auto subscription =
        container.listen(vpnProvider, [&](const VpnState* previous, const VpnState& next) {
          ++seen[next.status];
          // Without an earlier state there is no transition to judge.
          if (previous != nullptr && !allowed(previous->status, next.status)) {
            ADD_FAILURE() << vpnStatusName(previous->status) << " -> "
                          << vpnStatusName(next.status);
            ++bad;
          }
          // Updates while already connecting, and a switch or service reconnect from connected,
          // are not fresh starts and are left out. Any other start must come from a state whose
          // network is not blocked.
          if (previous != nullptr && previous->status != VpnStatus::connecting &&
              next.status == VpnStatus::connecting && previous->status != VpnStatus::connected &&
              previous->networkBlocked) {
            ADD_FAILURE() << "a connect began while the network was blocked";
            ++bad;
          }
          if (next.status == VpnStatus::connected && (!next.currentServer || next.networkBlocked)) {
            ADD_FAILURE() << "connected without a location, or blocked";
            ++bad;
          }
          if (next.downSeries.size() != 40 || next.upSeries.size() != 40) {
            ADD_FAILURE() << "series of " << next.downSeries.size();
            ++bad;
          }
        });

    for (int step = 0; step < 3000 && bad == 0; ++step) {
      // The ten values set the weights: three for connect, two for disconnect, one for a
      // reconciliation, two for a disturbance and two for a selection.
      const int action = std::uniform_int_distribution<int>(0, 9)(rng);
      const ServerModel& target =
          locations[std::uniform_int_distribution<std::size_t>(0, locations.size() - 1)(rng)];
      switch (action) {
        case 0:
        case 1:
        case 2:
          (void)vpn->connect(target);
          break;
        case 3:
        case 4:
          (void)vpn->disconnect();
          break;
        case 5:
          (void)vpn->reconcileServiceState();
          break;
        case 6:
        case 7:
          facade->disturb();
          break;
        default:
          vpn->selectServer(target);
          break;
      }
      // The calls above are not waited for. A random stretch, possibly none, passes before the
      // next one, so actions often land in the middle of earlier ones.
      loop.advance(Duration(std::uniform_int_distribution<std::int64_t>(0, 40'000'000)(rng)));

      const VpnStatus status = vpn->state().status;
      // Connecting is left out because the clock of a session runs on while the service
      // reconnects.
      if (status != VpnStatus::connected && status != VpnStatus::connecting) {
        EXPECT_EQ(vpn->armedSessionTimers(), 0u) << vpnStatusName(status);
        EXPECT_FALSE(vpn->hasSessionSubscription()) << vpnStatusName(status);
      }
      if (status == VpnStatus::connected) {
        EXPECT_TRUE(vpn->hasSessionSubscription());
        // A lower bound, since the hop count runs once per session and the time-out exists only
        // with an epoch, so the exact number varies.
        EXPECT_GE(vpn->armedSessionTimers(), 3u);
      }
    }
    // A run that never connected would meet the rules above without testing them, so these checks
    // ask that the main paths were taken.
    EXPECT_GT(seen[VpnStatus::connected], 0);
    EXPECT_GT(seen[VpnStatus::unverified], 0);
    EXPECT_GT(facade->timeouts, 0) << "the session time-out was reached";

    // Wind down: with no action pending, nothing of the controller is left on the loop.
    while (vpn->disconnectInFlight())
      loop.advance(10s);
    // Longer than the facade's longest delay of 70 s, so its own timers have run out before the
    // loop's are counted.
    loop.advance(200s);
    // The run may end in a live session, which rightly keeps its timers and its listener. Disposal
    // below covers that case.
    if (vpn->state().status != VpnStatus::connected &&
        vpn->state().status != VpnStatus::connecting) {
      EXPECT_EQ(loop.pendingTimerCount(), 0u);
      EXPECT_FALSE(facade->hasListener());
    }
    container.dispose();
    // Answers still under way at disposal arrive in this stretch, and none of them may start
    // anything again.
    loop.advance(200s);
    EXPECT_TRUE(facade->disposed);
    EXPECT_EQ(vpn->armedSessionTimers(), 0u);
    EXPECT_FALSE(facade->hasListener());
    EXPECT_EQ(loop.pendingTimerCount(), 0u) << "no timer survives disposal";
    facade->release();
    catalog->release();
  }
}

}  // namespace
}  // namespace quillmere::connection::testing
