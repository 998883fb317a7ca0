// Fakes for the connection controller's tests: a scripted service facade that keeps a small model
// of the service, a catalog of hand-made locations, fixed settings, and a fixture that wires them
// into a provider container on a virtual event loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/notification_service.h"
#include "connection/vpn_catalog.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_notifier.h"
#include "core/async/timer.h"
#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/fake_notifier.h"
#include "platform/memory_preferences_store.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"

namespace quillmere::connection::testing {

using namespace std::chrono_literals;
using async::Duration;
using catalog::ServerModel;
using service::DesktopVpnConnectRequest;
using service::DesktopVpnEventPtr;
using service::DesktopVpnStatusSnapshot;
using service::DesktopVpnTelemetry;
using service::DesktopVpnTunnelState;

// One scripted answer of an asynchronous operation: a value or a failure after `after` of loop
// time, or never.
template <class T>
struct Answer {
  // The service fake's respond looks at `never`, then at `error`, and then reads this unchecked,
  // so an answer with neither of them needs a value. When T is itself an optional, of(nullopt)
  // still fills the outer level, which keeps "answered with nothing" apart from "no value".
  std::optional<T> value{};
  std::exception_ptr error{};
  Duration after{0};
  bool never = false;

  static Answer of(T v, Duration delay = Duration{0}) { return {std::move(v), nullptr, delay}; }
  static Answer fails(Duration delay = Duration{0}) {
    return {std::nullopt, std::make_exception_ptr(StateError("Scripted failure")), delay};
  }
  static Answer hangs() { return {std::nullopt, nullptr, Duration{0}, true}; }
};

// Takes the place of void in Answer, because std::optional<void> cannot be formed. asVoid turns a
// Future<Done> into the Future<void> the interface asks for.
struct Done {};

// The facade as the controller sees it. By default it behaves like a healthy service: available,
// CONNECT answered by CONNECTED for the requested location after `connectLatency`, DISCONNECT
// confirmed after `disconnectLatency`, status read from its model. Queued answers take precedence,
// one per call.
class FakeDesktopVpnService final : public service::DesktopVpnService {
 public:
  // The service's own view.
  DesktopVpnStatusSnapshot model{};
  // Read with operator[], so an id missing here yields an empty address and gains an entry.
  // freshFacade fills it for the locations the fixture knows.
  std::map<std::string, std::string> ipOf;  // location id -> address, for CONNECTED events
  Duration connectLatency = 1s;
  Duration disconnectLatency = 1s;
  // Looked at when the CONNECT is delivered, not when CONNECTED falls due: clearing it after
  // delivery does not hold back an event already scheduled.
  bool answerConnects = true;  // emit CONNECTED for a delivered CONNECT
  int epochCounter = 0;        // CONNECTED events carry "epoch-N"
  // Ends up in the model alone. The CONNECTED event has no such field, so a listener learns of it
  // through status().
  bool protectOnConnect = false;

  std::deque<Answer<bool>> availability;
  std::deque<Answer<std::optional<DesktopVpnStatusSnapshot>>> statuses;
  std::deque<Answer<Done>> deliveries;   // CONNECT delivery
  // A queued answer merely completes the returned future. It neither resets the model nor emits
  // DISCONNECTED, so a test that wants those has to do them itself.
  std::deque<Answer<Done>> disconnects;  // instead of the default confirmation
  std::deque<Answer<Done>> timeouts;     // SESSION_TIMEOUT delivery
  // The last entry is not used up: with totals {a, b} successive calls give a, b, b, b. When
  // empty, a default-constructed telemetry is returned.
  std::deque<DesktopVpnTelemetry> telemetryTotals;
  // Goes ahead of telemetryTotals while it has entries, and is the way to script a telemetry call
  // that is slow, fails or hangs.
  std::deque<Answer<DesktopVpnTelemetry>> telemetryAnswers;
  // An entry may be nullopt, a ping without a result. That differs from an empty queue, which
  // falls back to defaultPing.
  std::deque<std::optional<int>> pings;
  std::optional<int> defaultPing = 40;
  std::deque<Answer<std::optional<int>>> hopAnswers;
  std::optional<int> defaultHops = 7;

  std::vector<DesktopVpnConnectRequest> requests;
  std::vector<std::string> timeoutEpochs;
  std::vector<std::string> pingHosts;
  std::vector<std::string> hopHosts;
  int availabilityCalls = 0;
  int statusCalls = 0;
  int disconnectCalls = 0;
  int telemetryCalls = 0;
  bool disposed = false;

  async::Future<bool> isAvailable() override {
    ++availabilityCalls;
    return answer(availability, Answer<bool>::of(true));
  }

  // Delivery and the resulting CONNECTED are two steps. With a delivery answer delayed by 2s and
  // the default connectLatency of 1s, the returned future completes at 2s and CONNECTED follows at
  // 3s.
  async::Future<void> connect(DesktopVpnConnectRequest request) override {
    requests.push_back(request);
    Answer<Done> a = take(deliveries, Answer<Done>::of(Done{}));
    async::Future<Done> delivered = respond(a);
    // A delivery that fails or hangs never reached the service, so no CONNECTED may follow it.
    if (a.error == nullptr && !a.never) {
      later(a.after, [this, request] { onDelivered(request); });
    }
    return asVoid(delivered);
  }

  // Does not withdraw a CONNECTED that an earlier connect has scheduled; that event still fires at
  // its own time, which lets tests cover a late answer to a cancelled attempt.
  async::Future<void> disconnect() override {
    ++disconnectCalls;
    if (!disconnects.empty()) {
      Answer<Done> a = take(disconnects, Answer<Done>::of(Done{}));
      return asVoid(respond(a));
    }
    async::Completer<void> confirmed;
    keep(confirmed);
    later(disconnectLatency, [this, confirmed] {
      // The model is reset before the event goes out, so a listener that asks for status() in
      // response finds the tunnel gone. The future completes last.
      model = DesktopVpnStatusSnapshot{};
      emit(std::make_shared<service::DesktopVpnDisconnected>(std::string("user_request")));
      confirmed.complete();
    });
    return confirmed.future();
  }

  async::Future<std::optional<DesktopVpnStatusSnapshot>> status() override {
    ++statusCalls;
    // The model is copied into the answer at the moment of the call. A change made before the
    // answer arrives is not seen by this caller.
    return answer(statuses, Answer<std::optional<DesktopVpnStatusSnapshot>>::of(model));
  }

  async::Stream<DesktopVpnEventPtr> events() override { return events_.stream(); }

  async::Future<void> sendSessionTimeout(std::string sessionEpoch) override {
    timeoutEpochs.push_back(sessionEpoch);
    return asVoid(answer(timeouts, Answer<Done>::of(Done{})));
  }

  async::Future<DesktopVpnTelemetry> telemetry() override {
    ++telemetryCalls;
    // The empty fallback holds no value and could not be answered with; the check before it
    // guarantees that it is never taken.
    if (!telemetryAnswers.empty()) return answer(telemetryAnswers, {});
    DesktopVpnTelemetry totals;
    if (!telemetryTotals.empty()) {
      totals = telemetryTotals.front();
      if (telemetryTotals.size() > 1) telemetryTotals.pop_front();
    }
    return async::Future<DesktopVpnTelemetry>::value(totals);
  }

  async::Future<std::optional<int>> ping(std::string host) override {
    pingHosts.push_back(host);
    std::optional<int> rtt = defaultPing;
    if (!pings.empty()) {
      rtt = pings.front();
      pings.pop_front();
    }
    return async::Future<std::optional<int>>::value(rtt);
  }

  async::Future<std::optional<int>> hopCount(std::string host) override {
    hopHosts.push_back(host);
    return answer(hopAnswers, Answer<std::optional<int>>::of(defaultHops));
  }

  // Timers already running are left alone. Their tasks may still call emit, which drops the event
  // once the stream is closed.
  void dispose() override {
    disposed = true;
    events_.close();
  }

  // Pushes an event to every listener.
  void emit(DesktopVpnEventPtr event) {
    if (!events_.isClosed()) events_.add(std::move(event));
  }
  void emitConnecting() { emit(std::make_shared<service::DesktopVpnConnecting>()); }
  // Like the other emit helpers, sends the event without touching the model, so a test can make
  // events and status() disagree on purpose. `server` is the location's address, not its id.
  void emitConnected(std::string server, std::optional<std::string> ip,
                     std::optional<std::string> epoch) {
    emit(std::make_shared<service::DesktopVpnConnected>(std::move(server), std::move(ip),
                                                        std::move(epoch)));
  }
  void emitError(std::string message, bool protectionActive) {
    emit(std::make_shared<service::DesktopVpnError>(std::move(message), protectionActive));
  }
  void emitDisconnected(std::optional<std::string> reason) {
    emit(std::make_shared<service::DesktopVpnDisconnected>(std::move(reason)));
  }
  void emitMalformed() { events_.addError(FormatError("Missing service protection state")); }

  bool hasListener() const { return events_.hasListener(); }
  // Drops every pending answer: whoever still waits for one is ended. A test's last step, so that
  // waits held across the fake and the controller do not keep each other alive.
  void release() {
    // Both lists have to be emptied: the timer tasks hold copies of the completers that held_
    // keeps, so clearing one list alone could leave a wait alive.
    timers_.clear();
    held_.clear();
  }
  // The tunnel the model holds, as the service would report it.
  void setConnected(const std::string& id, bool protectionActive = false,
                    std::chrono::seconds uptime = 0s) {
    // std::stoll throws for an id that does not begin with a number, so locations used with this
    // fake need numeric ids such as "1".
    model = {DesktopVpnTunnelState::connected, ipOf[id], std::stoll(id), protectionActive, uptime};
  }

 private:
  void onDelivered(const DesktopVpnConnectRequest& request) {
    if (!answerConnects) return;
    // Here too the model changes before the event. The tunnel address ends in the location id, and
    // the counter is raised before use, so the first connect carries "epoch-1" and the second
    // "epoch-2".
    later(connectLatency, [this, request] {
      setConnected(request.serverId, protectOnConnect);
      emitConnected(ipOf[request.serverId], "198.51.100." + request.serverId,
                    "epoch-" + std::to_string(++epochCounter));
    });
  }

  // Removes the front entry, so a scripted answer serves one call and later calls return to the
  // fallback.
  template <class T>
  static Answer<T> take(std::deque<Answer<T>>& queue, Answer<T> fallback) {
    if (queue.empty()) return fallback;
    Answer<T> a = std::move(queue.front());
    queue.pop_front();
    return a;
  }
  template <class T>
  async::Future<T> answer(std::deque<Answer<T>>& queue, Answer<T> fallback) {
    return respond(take(queue, std::move(fallback)));
  }
  template <class T>
  async::Future<T> respond(const Answer<T>& a) {
    // The completer is kept before anything else, because a hanging answer returns right away and
    // no timer would hold a copy of it.
    async::Completer<T> done;
    keep(done);
    if (a.never) return done.future();
    // A zero delay goes through a timer as well, so callers receive the answer by running the
    // loop.
    later(a.after, [done, a] {
      if (a.error) {
        done.completeError(a.error);
      } else {
        done.complete(*a.value);
      }
    });
    return done.future();
  }
  // The future is taken by value so that it lives in the coroutine's frame across the suspension;
  // a reference could dangle. A scripted failure is rethrown by co_await and so reaches the
  // returned future.
  static async::Future<void> asVoid(async::Future<Done> f) { co_await f; }

  void later(Duration delay, std::function<void()> task) {
    // Finished timers are pruned on each call, otherwise the list would grow for as long as the
    // test runs.
    std::erase_if(timers_, [](const async::Timer& t) { return !t.isActive(); });
    timers_.push_back(async::Timer::once(delay, std::move(task)));
  }
  // Completers of different T need one element type, so each is captured in a std::function. The
  // function is never called; its capture is what matters.
  template <class C>
  void keep(const C& completer) {
    // Pending answers stay pending (not abandoned) for as long as the fake exists.
    held_.push_back([completer] { (void)completer; });
  }

  async::StreamController<DesktopVpnEventPtr> events_;
  std::vector<async::Timer> timers_;
  std::vector<std::function<void()>> held_;
};

// A catalog of hand-made locations.
class FakeCatalog final : public VpnCatalog {
 public:
  std::vector<ServerModel> servers;  // the eligible ones, in catalog order
  // An entry of(nullopt) says that the location is no longer confirmed. While the queue is empty,
  // the answer comes from currentEligible.
  std::deque<Answer<std::optional<ServerModel>>> revalidations;
  std::vector<std::string> unavailable;
  int refreshes = 0;
  int revalidateCalls = 0;

  // The country code is compared exactly, case included: id "1" with "DE" finds Frankfurt, with
  // "de" nothing.
  std::optional<ServerModel> currentEligible(const std::string& id,
                                             const std::string& countryCode) const override {
    for (const ServerModel& m : servers) {
      if (m.id == id && m.countryCode == countryCode && m.isOnline()) return m;
    }
    return std::nullopt;
  }
  async::Future<std::optional<ServerModel>> revalidate(std::string id,
                                                       std::string countryCode) override {
    ++revalidateCalls;
    Answer<std::optional<ServerModel>> a;
    if (revalidations.empty()) {
      // Decided when the call is made, so editing `servers` afterwards does not change an answer
      // still on its way.
      a = Answer<std::optional<ServerModel>>::of(currentEligible(id, countryCode));
    } else {
      a = revalidations.front();
      revalidations.pop_front();
    }
    async::Completer<std::optional<ServerModel>> done;
    held_.push_back(done);
    if (!a.never) {
      timers_.push_back(async::Timer::once(a.after, [done, a] { done.complete(*a.value); }));
    }
    return done.future();
  }
  void refresh() override { ++refreshes; }
  void onServerUnavailable(const std::string& id) override {
    unavailable.push_back(id);
    // The location also leaves the catalog, so a following currentEligible or default revalidate
    // for this id finds nothing.
    std::erase_if(servers, [&](const ServerModel& m) { return m.id == id; });
  }
  std::vector<ServerModel> eligible() const override { return servers; }
  void release() {
    timers_.clear();
    held_.clear();
  }
  // -1 stands for a location without a known ping.
  std::int64_t effectivePing(const std::string& id) const override {
    for (const ServerModel& m : servers) {
      if (m.id == id) return m.measuredLatencyMs;
    }
    return -1;
  }

 private:
  std::vector<async::Timer> timers_;
  std::vector<async::Completer<std::optional<ServerModel>>> held_;
};

// Settings the test chooses.
class FixedSettings final : public settings::SettingsNotifier {
 public:
  // The initial state is what build returns; a change during a test goes through set, which
  // publishes it to listeners.
  explicit FixedSettings(settings::SettingsState initial) : initial_(initial) {}
  settings::SettingsState build(providers::Ref&) override { return initial_; }
  void set(settings::SettingsState next) { setState(next); }

 private:
  settings::SettingsState initial_;
};

// A location eligible for ten hours of loop time.
inline ServerModel location(const std::string& id, const std::string& city,
                            std::int64_t latency = 42, const std::string& country = "DE") {
  ServerModel m;
  m.id = id;
  m.city = city;
  m.countryName = city + " land";
  m.countryCode = country;
  m.ip = "10.0.0." + id;
  m.measuredLatencyMs = latency;
  m.catalogAvailable = true;
  m.windowsCompatibility = catalog::WindowsCompatibility::verified;
  // The clock looks up the current loop when it is called, not here. Building a location needs no
  // loop, but checking its availability does.
  m.elapsedClock = std::make_shared<const catalog::ElapsedClock>(
      [] { return async::EventLoop::current().clock().elapsed(); });
  // Measured on the loop's elapsed time, so a test can let a location expire by advancing the loop
  // past ten hours.
  m.availableUntil = 10h;
  return m;
}

// The constructor prepares the fakes but starts nothing. Tests change settings, catalog,
// preferences or queued answers first and then call startController, which hands the fakes to the
// container.
class ConnectionTest : public ::testing::Test {
 public:
  ConnectionTest() {
    frankfurt = location("1", "Frankfurt", 42);
    paris = location("2", "Paris", 35, "FR");
    tokyo = location("3", "Tokyo", 120, "JP");
    catalog->servers = {frankfurt, paris, tokyo};
    // Has to follow the locations above, since it copies their ids and addresses into the facade.
    freshFacade();
  }
  ~ConnectionTest() override {
    // The container goes first and the controller reference next, while the fakes still exist.
    // Releasing comes last, when nothing is left to start new waits on them.
    container.reset();
    vpn.reset();
    facade->release();
    catalog->release();
  }

  // Builds the container and the controller, and records every published state.
  void startController() {
    // The facade and catalog pointers are taken as they are now. Calling freshFacade later does
    // not reach this container; it takes another startController.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        vpnCatalogProvider.overrideWithValue(catalog),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(this->notifier)),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        settings::settingsProvider.overrideWith(
            [this] { return std::make_shared<FixedSettings>(settings); }),
    });
    vpn = container->read(vpnProvider.notifier());
    subscription = container->listen(
        vpnProvider, [this](const VpnState*, const VpnState& next) { published.push_back(next); });
  }

  // A new facade in its default behaviour, knowing the addresses of the test's locations.
  void freshFacade() {
    if (facade) facade->release();
    facade = std::make_shared<FakeDesktopVpnService>();
    // Vienna gets an address here but is not in the catalog, so a tunnel to it can be reported
    // although the controller's catalog does not offer it.
    for (const ServerModel& m : {frankfurt, paris, tokyo, location("4", "Vienna")})
      facade->ipOf[m.id] = m.ip;
  }

  const VpnState& state() const { return vpn->state(); }
  // Runs what is due without moving the clock on to later timers: after connectTo with the default
  // latencies the state is still connecting.
  void settle() { loop.runUntilIdle(); }
  void connectTo(const ServerModel& server) {
    (void)vpn->connect(server);
    settle();
  }
  // A verified tunnel to `server` with the default answers.
  void connectVerified(const ServerModel& server) {
    connectTo(server);
    loop.advance(facade->connectLatency);
    // A fatal assertion in a helper leaves the helper alone; the calling test goes on unless it
    // checks for the failure.
    ASSERT_EQ(state().status, VpnStatus::connected);
  }
  // Folds equal neighbours, since a state can be published again with the same status: connecting,
  // connecting, connected becomes connecting, connected. A status that returns later is listed
  // again.
  std::vector<VpnStatus> statuses() const {
    std::vector<VpnStatus> out;
    for (const VpnState& s : published) {
      if (out.empty() || out.back() != s.status) out.push_back(s.status);
    }
    return out;
  }

  // Declared first so that it exists before the fakes and is destroyed after them, the container
  // and the timers they hold.
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  std::shared_ptr<FakeDesktopVpnService> facade = std::make_shared<FakeDesktopVpnService>();
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<platform::MemoryPreferencesStore> prefs =
      std::make_shared<platform::MemoryPreferencesStore>();
  std::shared_ptr<platform::FakeNotifier> notifier = std::make_shared<platform::FakeNotifier>();
  // Read when the settings provider is built. Later edits to this field have no effect on a
  // notifier that already exists.
  settings::SettingsState settings{};
  ServerModel frankfurt, paris, tokyo;

  std::unique_ptr<providers::ProviderContainer> container;
  std::shared_ptr<VpnNotifier> vpn;
  providers::ProviderSubscription subscription;
  std::vector<VpnState> published;
};

}  // namespace quillmere::connection::testing
