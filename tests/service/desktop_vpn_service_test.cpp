#include <gtest/gtest.h>

#include <chrono>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/fake_process_runner.h"
#include "platform/program_probe_inputs.h"
#include "service/desktop_vpn_models.h"
#include "service/desktop_vpn_service_provider.h"
#include "service/readiness_failure.h"
#include "service/service_readiness.h"
#include "service/windows_desktop_vpn_service.h"
#include "service_fakes.h"

namespace quillmere::service {
namespace {

using std::chrono::milliseconds;
using testing::failureOf;
using testing::goodStatus;
using testing::line;

// The event's class and fields as one text, for tables.
std::string describe(const DesktopVpnEvent& e) {
  // Quotes a present value and leaves a missing one bare, so an empty string ('') and no value
  // (none) stay distinct in the expected texts.
  auto opt = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "none"; };
  if (dynamic_cast<const DesktopVpnConnecting*>(&e)) return "Connecting";
  if (auto c = dynamic_cast<const DesktopVpnConnected*>(&e)) {
    return "Connected '" + c->server + "' " + opt(c->ip) + " " + opt(c->sessionEpoch);
  }
  if (auto d = dynamic_cast<const DesktopVpnDisconnected*>(&e))
    return "Disconnected " + opt(d->reason);
  if (auto r = dynamic_cast<const DesktopVpnError*>(&e)) {
    // The message is compared with its protection flag, since an error with protection still
    // active must not pass for one that leaves the traffic open.
    return "Error '" + r->message + "' " + (r->protectionActive ? "protected" : "open");
  }
  if (dynamic_cast<const DesktopVpnStatusEvent*>(&e)) return "Status";
  if (dynamic_cast<const DesktopVpnLog*>(&e)) return "Log";
  if (dynamic_cast<const DesktopVpnUnknownEvent*>(&e)) return "Unknown";
  // Matches no row of the table, so an event of a class not tested above shows up as a failure.
  return "?";
}

// Turns a refusal into text too, so one table can hold both outcomes. The text must be valid JSON,
// because the parse result is dereferenced unchecked; an exception other than FormatError escapes
// and fails the test.
std::string mapped(const std::string& text) {
  try {
    return describe(*mapDesktopVpnEvent(*json::parse(text)));
  } catch (const FormatError& e) {
    return std::string("FormatError: ") + e.what();
  }
}

TEST(DesktopVpnEventMapping, EveryKindWithItsMembersAndTypeRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"event":"CONNECTING","server":"1.2.3.4"})", "Connecting"},
      {R"({"event":"CONNECTING","server":5})", "FormatError"},
      {R"({"event":"CONNECTED"})", "Connected '' none none"},
      {R"({"event":"CONNECTED","server":"192.0.2.1","ip":null,"proto":"udp","session_epoch":"ab"})",
       "Connected '192.0.2.1' none 'ab'"},
      {R"({"event":"CONNECTED","ip":"10.8.0.2"})", "Connected '' '10.8.0.2' none"},
      {R"({"event":"CONNECTED","proto":1})", "FormatError"},
      {R"({"event":"CONNECTED","session_epoch":12})", "FormatError"},
      {R"({"event":"DISCONNECTED"})", "Disconnected none"},
      {R"({"event":"DISCONNECTED","reason":"session_timeout"})", "Disconnected 'session_timeout'"},
      {R"({"event":"DISCONNECTED","reason":false})", "FormatError"},
      {R"({"event":"ERROR"})", "Error 'VPN tunnel error' open"},
      {R"({"event":"ERROR","message":"Auth failed","protection_active":true})",
       "Error 'Auth failed' protected"},
      {R"({"event":"ERROR","message":"Auth\r\n\u001b[2Kfailed\u202e\u2028now"})",
       "Error 'Auth [2Kfailed now' open"},
      {R"({"event":"ERROR","protection_active":1})", "Error 'VPN tunnel error' open"},
      {R"({"event":"ERROR","protection_active":"true"})", "Error 'VPN tunnel error' open"},
      {R"({"event":"ERROR","message":42})", "FormatError"},
      {R"({"event":"STATUS","state":"connected","protection_active":false})", "Status"},
      {R"({"event":"STATUS","state":"CONNECTED"})",
       "FormatError: Missing service protection state"},
      {R"({"event":"STATUS","state":"BOGUS","protection_active":true})",
       "FormatError: Unknown VPN service state"},
      {R"({"event":"LOG","line":"x"})", "Log"},
      {R"({"event":"LOG","line":[]})", "FormatError"},
      {R"({"event":"connected"})", "Unknown"},
      {R"({"event":"HELLO"})", "Unknown"},
      {R"({})", "Unknown"},
      {R"({"event":null})", "Unknown"},
      {R"({"event":42})", "FormatError"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string got = mapped(text);
    EXPECT_EQ(got.substr(0, expected.size()), expected) << text;
  }
}

TEST(DesktopVpnStatus, ParsesStateCaseInsensitivelyAndCutsNumbers) {
  // Dereferences the parse result, so each text here has to be valid JSON; the refusals below then
  // come from the status rules and not from the JSON parser.
  auto parse = [](const std::string& text) { return parseDesktopVpnStatus(*json::parse(text)); };
  const DesktopVpnStatusSnapshot minimal = parse(
      R"({"event":"STATUS","protocol_version":2,"security_ready":true,"state":"connected","protection_active":false})");
  // Absent server and server_id stay empty, while absent uptime and byte counts become 0. The
  // protocol_version and security_ready members leave no trace in the snapshot.
  EXPECT_EQ(minimal,
            (DesktopVpnStatusSnapshot{DesktopVpnTunnelState::connected, std::nullopt, std::nullopt,
                                      false, std::chrono::seconds(0), 0, 0}));
  const DesktopVpnStatusSnapshot full = parse(
      R"({"state":"Disconnecting","server":"192.0.2.1","server_id":42,"protection_active":true,"uptime":12.9,"bytes_in":1e3,"bytes_out":-3.7})");
  // Fractions are cut toward zero, not rounded: 12.9 gives 12 seconds and -3.7 gives -3. The
  // exponent form 1e3 is accepted as 1000, and a negative count is kept.
  EXPECT_EQ(full, (DesktopVpnStatusSnapshot{DesktopVpnTunnelState::disconnecting, "192.0.2.1", 42,
                                            true, std::chrono::seconds(12), 1000, -3}));
  for (const auto& [state, expected] : std::vector<std::pair<const char*, DesktopVpnTunnelState>>{
           {"CONNECTING", DesktopVpnTunnelState::connecting},
           {"error", DesktopVpnTunnelState::error},
           {"DISCONNECTED", DesktopVpnTunnelState::disconnected}}) {
    // Builds the object around the state name; "error" gives
    // {"protection_active":true,"state":"error"}. Mixed cases in this table show that the letter
    // case of a state does not matter.
    EXPECT_EQ(parse(std::string(R"({"protection_active":true,"state":")") + state + "\"}").state,
              expected);
  }
  // Each text breaks one rule: protection_active must be present and a real boolean, the state
  // must be a known name, server must be text and uptime a number. Cutting has limits: server_id
  // 2.5 is refused although uptime 12.9 is not, and 1e300 bytes is refused as well.
  for (const char* bad :
       {R"({"state":"CONNECTED","protection_active":"true"})", R"({"state":"CONNECTED"})",
        R"({"protection_active":false})", R"({"state":7,"protection_active":false})",
        R"({"state":"UP","protection_active":false})",
        R"({"state":"CONNECTED","protection_active":false,"server_id":2.5})",
        R"({"state":"CONNECTED","protection_active":false,"uptime":"9"})",
        R"({"state":"CONNECTED","protection_active":false,"bytes_in":1e300})",
        R"({"state":"CONNECTED","protection_active":false,"server":1})"}) {
    EXPECT_THROW(parse(bad), FormatError) << bad;
  }
}

// Gives each test a facade that has already passed its availability check on the fake link. The
// loop is declared first, so it is built before and destroyed after the objects that use it.
struct FacadeTest : ::testing::Test {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  testing::FakeLink link;
  // Shared and kept as a member so that a test can build a second facade on the same runner.
  std::shared_ptr<platform::FakeProcessRunner> runner =
      std::make_shared<platform::FakeProcessRunner>();
  std::shared_ptr<WindowsDesktopVpnService> facade = std::make_shared<WindowsDesktopVpnService>(
      link.makeBridge(), std::make_shared<WindowsNetworkStats>(
                             std::make_shared<platform::WindowsProbeInputs>(runner)));

  void SetUp() override {
    // The reply has to be in place before the check, which asks the service for its status.
    link.answerStatusWith(goodStatus());
    auto ok = facade->isAvailable();
    // Nothing completes until virtual time moves. The ASSERT below stops the test when the check
    // fails, as the test body relies on a link that is up.
    loop.advance(milliseconds(100));
    ASSERT_TRUE(ok.get());
  }
  void TearDown() override { facade->dispose(); }
};

TEST_F(FacadeTest, EventsAreMappedPerListenerAndAMalformedOneIsAnErrorThatDoesNotEndTheStream) {
  testing::Recorder<DesktopVpnEventPtr> first;
  testing::Recorder<DesktopVpnEventPtr> second;
  first.listen(facade->events());
  second.listen(facade->events());
  // Three lines go out in one send: an ERROR whose message is a number, a STATUS without
  // protection_active and a good CONNECTED. The good one comes last, so its arrival proves that
  // the stream outlived both errors.
  link.pipes->send(line({{"event", "ERROR"}, {"message", 42}}) +
                   line({{"event", "STATUS"}, {"state", "CONNECTED"}}) +
                   line({{"event", "CONNECTED"}, {"server", "192.0.2.1"}}));
  loop.advance(milliseconds(60));
  // Both listeners must hold the full result, one value and two errors; neither may take an event
  // away from the other.
  for (auto* r : {&first, &second}) {
    ASSERT_EQ(r->values.size(), 1u);
    EXPECT_EQ(describe(*r->values[0]), "Connected '192.0.2.1' none none");
    ASSERT_EQ(r->errors.size(), 2u);
    // Errors keep the order of the lines, so index 1 belongs to the STATUS line.
    EXPECT_EQ(r->errors[1], "Missing service protection state");
  }
  facade->dispose();
  // The end of the stream is delivered through the loop, so it has to run once more before the
  // check.
  loop.runUntilIdle();
  EXPECT_EQ(first.done, 1) << "disposal ends the event stream";
}

TEST_F(FacadeTest, EveryListenerSharesOneDecodeOfEachEventAndAStatusCarriesItsSnapshot) {
  testing::Recorder<DesktopVpnEventPtr> first;
  testing::Recorder<DesktopVpnEventPtr> second;
  first.listen(facade->events());
  second.listen(facade->events());
  link.pipes->send(line({{"event", "STATUS"},
                         {"state", "connected"},
                         {"protection_active", true},
                         {"server", "192.0.2.1"},
                         {"server_id", 42},
                         {"uptime", 61.9}}) +
                   line({{"event", "LOG"}, {"line", "up"}}));
  loop.advance(milliseconds(60));
  ASSERT_EQ(first.values.size(), 2u);
  ASSERT_EQ(second.values.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(first.values[i].get(), second.values[i].get()) << "one decoded event, shared";
  }
  const auto* status = dynamic_cast<const DesktopVpnStatusEvent*>(first.values[0].get());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->snapshot.state, DesktopVpnTunnelState::connected);
  EXPECT_EQ(status->snapshot.serverId, std::optional<std::int64_t>(42));
  EXPECT_EQ(status->snapshot.server, std::optional<std::string>("192.0.2.1"));
  EXPECT_TRUE(status->snapshot.protectionActive);
  EXPECT_EQ(status->snapshot.uptime, std::chrono::seconds(61));

  // A listener that comes later sees only what arrives after it.
  testing::Recorder<DesktopVpnEventPtr> late;
  late.listen(facade->events());
  link.pipes->send(line({{"event", "CONNECTING"}}));
  loop.advance(milliseconds(60));
  EXPECT_EQ(late.values.size(), 1u);
  EXPECT_EQ(first.values.size(), 3u);
}

TEST_F(FacadeTest, StatusIsNoneUnlessSecurityReadyAndVersion2) {
  struct Case {
    const char* name;
    json::Json reply;
    // Either "connected", "none" for an empty status, or the message of the expected failure.
    std::string outcome;
  };
  // The good reply is the base and each variant changes one member of a copy, so a differing
  // outcome can only come from that member.
  json::Json connected = goodStatus();
  connected["state"] = "CONNECTED";
  connected["server"] = "192.0.2.1";
  json::Json notReady = connected;
  notReady["security_ready"] = false;
  json::Json otherVersion = connected;
  otherVersion["protocol_version"] = 3;
  json::Json broken = connected;
  // A reply that passes the readiness and version checks but lacks protection_active is a failure,
  // not an empty status; a caller can tell a malformed answer from a service that is not ready.
  broken.erase("protection_active");
  const std::vector<Case> cases = {
      {"good", connected, "connected"},
      {"not security-ready", notReady, "none"},
      {"version 3", otherVersion, "none"},
      {"missing protection", broken, "Missing service protection state"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Replaces the reply for the next request; the same facade serves all rows, so a row also
    // shows that the one before left nothing behind.
    link.answerStatusWith(test.reply);
    auto status = facade->status();
    loop.advance(milliseconds(60));
    // Stops here if 60 ms of virtual time were not enough, before the future is read.
    ASSERT_TRUE(status.isCompleted());
    if (status.hasError()) {
      EXPECT_EQ(failureOf(status), test.outcome);
    } else if (!status.get()) {
      // The row's outcome is compared in each branch, so landing in the wrong one fails: an empty
      // status for the "good" row compares "none" with "connected".
      EXPECT_EQ("none", test.outcome);
    } else {
      EXPECT_EQ(status.get()->server, "192.0.2.1");
      EXPECT_EQ("connected", test.outcome);
    }
  }
}

// A status request with and without listeners of the events: the reply is decoded once, and the
// snapshot that status() yields is the one the listeners receive.
TEST(FacadeStatusDecode, TheReplyIsDecodedOnceForTheRequestAndEveryListener) {
  struct Case {
    const char* name;
    std::size_t listeners;
    json::Json reply;
    std::string outcome;  // "snapshot", "none" or the failure
  };
  json::Json connected = goodStatus();
  connected["state"] = "CONNECTED";
  connected["server"] = "192.0.2.1";
  connected["server_id"] = 42;
  connected["uptime"] = 61.5;
  json::Json notReady = goodStatus();
  notReady["security_ready"] = false;
  notReady.erase("protection_active");
  json::Json broken = goodStatus();
  broken.erase("protection_active");
  const std::vector<Case> cases = {
      {"nobody listens", 0, connected, "snapshot"},
      {"two listeners", 2, connected, "snapshot"},
      {"not security-ready, unparsable", 2, notReady, "none"},
      {"unparsable", 1, broken, "Missing service protection state"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    async::VirtualEventLoop loop;
    log::CapturingSink logs;
    testing::FakeLink link;
    int statusDecodes = 0;
    auto facade = std::make_shared<WindowsDesktopVpnService>(
        link.makeBridge(),
        std::make_shared<WindowsNetworkStats>(std::make_shared<platform::WindowsProbeInputs>(
            std::make_shared<platform::FakeProcessRunner>())),
        [&statusDecodes](const json::Json& object) {
          if (object.value("event", "") == "STATUS") ++statusDecodes;
          return decodeDesktopVpnEvent(object);
        });
    link.answerStatusWith(goodStatus());
    auto ok = facade->isAvailable();
    loop.advance(milliseconds(100));
    ASSERT_TRUE(ok.get());
    statusDecodes = 0;

    std::vector<testing::Recorder<DesktopVpnEventPtr>> listeners(test.listeners);
    for (auto& listener : listeners)
      listener.listen(facade->events());
    link.answerStatusWith(test.reply);
    auto status = facade->status();
    loop.advance(milliseconds(60));
    ASSERT_TRUE(status.isCompleted());
    EXPECT_EQ(statusDecodes, 1);
    if (status.hasError()) {
      EXPECT_EQ(failureOf(status), test.outcome);
    } else if (!status.get()) {
      EXPECT_EQ("none", test.outcome);
    } else {
      EXPECT_EQ("snapshot", test.outcome);
      EXPECT_EQ(*status.get(),
                (DesktopVpnStatusSnapshot{DesktopVpnTunnelState::connected, "192.0.2.1", 42, false,
                                          std::chrono::seconds(61), 0, 0}));
      for (const auto& listener : listeners) {
        ASSERT_EQ(listener.values.size(), 1u);
        const auto* event = dynamic_cast<const DesktopVpnStatusEvent*>(listener.values[0].get());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->snapshot, *status.get());
      }
    }
    for (const auto& listener : listeners) {
      EXPECT_EQ(listener.values.size() + listener.errors.size(), 1u);
    }
    facade->dispose();
    loop.runUntilIdle();
  }
}

TEST_F(FacadeTest, ConnectHandsTheRequestToTheBridgeInOrder) {
  // Drops what the availability check in SetUp sent, so that index 0 below is the CONNECT command.
  link.commands.clear();
  auto sent = facade->connect({"42", "DE", true, false, false});
  loop.runUntilIdle();
  EXPECT_FALSE(sent.hasError());
  ASSERT_EQ(link.commands.size(), 1u);
  // Comparing the compact text pins the member order as well as the values. The server id goes in
  // as the text "42" and comes out as the number 42, and the request's fifth field does not appear
  // in the command.
  EXPECT_EQ(
      json::writeCompact(link.commands[0]),
      R"({"cmd":"CONNECT","server_id":42,"country":"DE","kill_switch":true,"dns_protection":false})");
}

// A facade whose link check answers as told.
class ScriptedService final : public DesktopVpnService {
 public:
  // The check is a function, not a stored future, so each call of isAvailable makes a fresh
  // result. The other calls complete at once with empty values, since the readiness check is
  // judged by isAvailable alone.
  explicit ScriptedService(std::function<async::Future<bool>()> check) : check_(std::move(check)) {}
  async::Future<bool> isAvailable() override { return check_(); }
  async::Future<void> connect(DesktopVpnConnectRequest) override {
    return async::Future<void>::done();
  }
  async::Future<void> disconnect() override { return async::Future<void>::done(); }
  async::Future<std::optional<DesktopVpnStatusSnapshot>> status() override {
    return async::Future<std::optional<DesktopVpnStatusSnapshot>>::value(std::nullopt);
  }
  async::Stream<DesktopVpnEventPtr> events() override { return controller_.stream(); }
  async::Future<void> sendSessionTimeout(std::string) override {
    return async::Future<void>::done();
  }
  async::Future<DesktopVpnTelemetry> telemetry() override {
    return async::Future<DesktopVpnTelemetry>::value({});
  }
  async::Future<std::optional<int>> ping(std::string) override {
    return async::Future<std::optional<int>>::value(std::nullopt);
  }
  async::Future<std::optional<int>> hopCount(std::string) override {
    return async::Future<std::optional<int>>::value(std::nullopt);
  }
  void dispose() override { controller_.close(); }

 private:
  std::function<async::Future<bool>()> check_;
  async::StreamController<DesktopVpnEventPtr> controller_;
};

// A false answer is an ordinary result, a ReadinessException reaches the caller unchanged, and any
// other failure is folded into the value ServiceReadiness::error, so it arrives as a result and
// not as an exception.
TEST(ServiceReadinessCheck, ReadinessFailuresPassOnAndOtherFailuresBecomeError) {
  async::VirtualEventLoop loop;
  struct Case {
    const char* name;
    std::function<async::Future<bool>()> check;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"available", [] { return async::Future<bool>::value(true); }, "available"},
      {"unavailable", [] { return async::Future<bool>::value(false); }, "unavailable"},
      {"readiness failure",
       [] {
         // The reason and the code 5 must both survive, as the expected text "pipeOpen, Win32 5"
         // contains them.
         return async::Future<bool>::failure(ReadinessException(ReadinessFailure::pipeOpen, 5));
       },
       "ReadinessException pipeOpen, Win32 5"},
      {"unexpected", [] { return async::Future<bool>::failure(StateError("boom")); }, "error"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto result = checkServiceReadiness(std::make_shared<ScriptedService>(test.check));
    loop.runUntilIdle();
    std::string outcome;
    if (result.hasError()) {
      try {
        std::rethrow_exception(result.error());
      } catch (const ReadinessException& e) {
        // The prefix proves the exception kept its class, not just its message.
        outcome = std::string("ReadinessException ") + e.what();
      } catch (...) {
        // No row expects "other", so a failure passed on with a different class fails the
        // comparison.
        outcome = "other";
      }
    } else {
      const ServiceReadiness r = result.get();
      outcome = r == ServiceReadiness::available     ? "available"
                : r == ServiceReadiness::unavailable ? "unavailable"
                                                     : "error";
    }
    EXPECT_EQ(outcome, test.outcome);
  }
}

TEST_F(FacadeTest, TheReadinessCheckOfAStoppedServiceIsServiceQueryAndARerunSendsOneStatus) {
  // SetUp has already made the link, so after this only the commands of the second check are
  // counted.
  link.commands.clear();
  auto rerun = checkServiceReadiness(facade);
  loop.advance(milliseconds(100));
  EXPECT_EQ(rerun.get(), ServiceReadiness::available);
  EXPECT_EQ(link.commandNames(), (std::vector<std::string>{"STATUS"})) << "no second HELLO";

  testing::FakeLink stopped;
  // Needs a link of its own: the fixture's facade is already connected, while this one meets the
  // stopped service on its first check.
  stopped.services->running = false;
  auto other = std::make_shared<WindowsDesktopVpnService>(
      stopped.makeBridge(), std::make_shared<WindowsNetworkStats>(
                                std::make_shared<platform::WindowsProbeInputs>(runner)));
  auto result = checkServiceReadiness(other);
  loop.runUntilIdle();
  // The check ends with the reason itself, not with a plain "unavailable".
  EXPECT_EQ(failureOf(result), "serviceQuery");
  other->dispose();
}

TEST_F(FacadeTest, TheReadinessProviderKeepsReadinessFailuresAndRunsAgainWhenInvalidated) {
  // The provider under test reaches the service through this override, so it runs against the
  // fixture's facade and fake link.
  providers::ProviderContainer container(
      {desktopVpnServiceProvider.overrideWithValue(std::shared_ptr<DesktopVpnService>(facade))});
  std::vector<std::string> outcomes;
  providers::ProviderSubscription listening = container.listen(
      serviceReadinessProvider,
      [&](const providers::AsyncValue<ServiceReadiness>*,
          const providers::AsyncValue<ServiceReadiness>& v) {
        // Each run passes through a loading state first; skipping it leaves one entry per finished
        // run.
        if (v.isLoading()) return;
        outcomes.push_back(v.hasError()                               ? describeException(v.error())
                           : v.value() == ServiceReadiness::available ? "available"
                                                                      : "other");
      },
      true);
  loop.advance(milliseconds(100));
  // Cleared after the first run, so the single STATUS below belongs to the run that the
  // invalidation starts.
  link.commands.clear();
  container.invalidate(serviceReadinessProvider);
  loop.advance(milliseconds(100));
  EXPECT_EQ(link.commandNames(), (std::vector<std::string>{"STATUS"}));

  // Stops the service under a facade that is already connected; the next run must notice it and
  // not repeat the earlier "available".
  link.services->running = false;
  container.invalidate(serviceReadinessProvider);
  loop.advance(milliseconds(100));
  // One entry for the first run and one for each of the two invalidations. The repeated
  // "available" shows that listeners hear of a rerun even when its value is unchanged.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"available", "available", "serviceQuery"}));
  const auto last = container.read(serviceReadinessProvider);
  ASSERT_TRUE(last.hasError());
  // The typed reason can still be taken from the stored error, so a reader of the provider need
  // not compare message texts.
  EXPECT_EQ(readinessFailureOf(last.error()), ReadinessFailure::serviceQuery);
  container.dispose();
}

}  // namespace
}  // namespace quillmere::service
