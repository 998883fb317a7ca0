// The real Linux adapters against the service simulator running as its own process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "core/async/steady_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/posix/posix_named_pipe_api.h"
#include "platform/posix/posix_service_control.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service_provider.h"
#include "service/pipe_client.h"
#include "service/readiness_failure.h"
#include "service/service_identity.h"
#include "service/service_protocol.h"
#include "service/vpn_service_bridge.h"
#include "service/windows_desktop_vpn_service.h"
#include "simulator_process.h"

namespace quillmere::integration {
namespace {

using service::DesktopVpnEventPtr;
using std::chrono::milliseconds;
using std::chrono::seconds;

// An empty string stands for no error, so a comparison with an expected failure fails with
// readable text when the call succeeded.
std::string failureOf(const std::exception_ptr& error) {
  return error ? describeException(error) : std::string();
}

// Counts the peeks of the real pipe adapter.
class CountingPipes final : public platform::NamedPipeApi {
 public:
  explicit CountingPipes(platform::PosixServiceLocation location) : real_(std::move(location)) {}
  platform::PipeHandle createFile(const std::u16string& n, std::uint32_t a, std::uint32_t s,
                                  std::uint32_t c, std::uint32_t f) override {
    return real_.createFile(n, a, s, c, f);
  }
  bool peekNamedPipe(platform::PipeHandle h, std::uint32_t* available) override {
    // Counted before the call is passed on, so a peek that fails counts too. The other methods
    // forward without counting.
    ++peeks;
    return real_.peekNamedPipe(h, available);
  }
  bool readFile(platform::PipeHandle h, void* b, std::uint32_t n, std::uint32_t* r) override {
    return real_.readFile(h, b, n, r);
  }
  bool writeFile(platform::PipeHandle h, const void* b, std::uint32_t n,
                 std::uint32_t* w) override {
    return real_.writeFile(h, b, n, w);
  }
  bool closeHandle(platform::PipeHandle h) override { return real_.closeHandle(h); }
  bool getNamedPipeServerProcessId(platform::PipeHandle h, std::uint32_t* pid) override {
    return real_.getNamedPipeServerProcessId(h, pid);
  }
  std::uint32_t lastError() const override { return real_.lastError(); }
  int peeks = 0;

 private:
  platform::PosixNamedPipeApi real_;
};

struct ServiceLinkTest : ::testing::Test {
  async::SteadyEventLoop loop;
  log::CapturingSink logs;
  SimulatorProcess simulator;
  std::vector<json::Json> events;
  // Declared after the events it fills, so it is destroyed before them; its callback holds a
  // pointer to the fixture.
  async::Subscription subscription;

  // Completed does not mean succeeded: a future that ended with an error also gives true, so the
  // tests check hasError or the failure text separately. False means that 20 seconds passed.
  template <class T>
  bool wait(const async::Future<T>& future) {
    return loop.runUntil([&] { return future.isCompleted(); }, seconds(20));
  }
  bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, seconds(20)); }

  std::shared_ptr<service::VpnServiceBridge> bridge(
      std::shared_ptr<platform::NamedPipeApi> pipes = nullptr) {
    const auto location = simulator.location();
    if (!pipes) pipes = std::make_shared<platform::PosixNamedPipeApi>(location);
    auto services = std::make_shared<platform::PosixServiceControl>(location);
    auto pipe = std::make_shared<service::PipeClient>(pipes, services);
    // Listening starts before the bridge exists, so the events of its handshake are recorded as
    // well. A second call in one test would replace this subscription.
    subscription = pipe->events().listen([this](const json::Json& e) { events.push_back(e); });
    return std::make_shared<service::VpnServiceBridge>(pipe, services);
  }
  int countEvents(const std::string& kind) const {
    int n = 0;
    for (const auto& e : events)
      n += e.value("event", "") == kind ? 1 : 0;
    return n;
  }
  int countLogs(const std::string& text) const {
    // Whole lines are compared, so the expected text must match the log line exactly, code
    // included.
    int n = 0;
    for (const auto& l : logs.lines())
      n += l == text ? 1 : 0;
    return n;
  }
};

TEST_F(ServiceLinkTest, AGoodTunnelConnectsSwitchesReportsAndDisconnects) {
  ASSERT_TRUE(simulator.start({"--connect-delay-ms", "50"}));
  auto facade = service::createDesktopVpnService(
      platform::createPosixServiceLinkPlatform(simulator.location()));
  // Holds the three tunnel events in order of arrival. Events of other types, such as status,
  // match none of the casts below and leave no entry.
  std::vector<std::string> seen;
  std::optional<service::DesktopVpnConnected> connected;
  async::Subscription typed = facade->events().listen([&](const DesktopVpnEventPtr& e) {
    if (auto c = dynamic_cast<const service::DesktopVpnConnected*>(e.get())) {
      // The event is copied, because the pointer is only lent to the callback and the checks run
      // after it has returned.
      connected.emplace(*c);
      seen.push_back("connected " + c->server);
    } else if (dynamic_cast<const service::DesktopVpnConnecting*>(e.get())) {
      seen.push_back("connecting");
    } else if (auto d = dynamic_cast<const service::DesktopVpnDisconnected*>(e.get())) {
      seen.push_back("disconnected " + d->reason.value_or(""));
    }
  });

  auto available = facade->isAvailable();
  ASSERT_TRUE(wait(available));
  ASSERT_FALSE(available.hasError()) << failureOf(available.error());

  auto sent = facade->connect({"42", "DE", true, true, false});
  ASSERT_TRUE(wait(sent));
  // The future of connect does not say that the tunnel is up; that is learned from the connected
  // event, so both are awaited.
  ASSERT_TRUE(waitFor([&] { return connected.has_value(); }));
  EXPECT_EQ(connected->server, "::1");
  EXPECT_EQ(connected->ip, "127.0.0.1");
  ASSERT_TRUE(connected->sessionEpoch);
  // regex_match must cover the whole text: exactly 32 lowercase hex digits, nothing before or
  // after.
  EXPECT_TRUE(std::regex_match(*connected->sessionEpoch, std::regex("[0-9a-f]{32}")));

  auto status = facade->status();
  ASSERT_TRUE(wait(status));
  ASSERT_FALSE(status.hasError()) << failureOf(status.error());
  ASSERT_TRUE(status.get());
  EXPECT_EQ(status.get()->state, service::DesktopVpnTunnelState::connected);
  EXPECT_EQ(status.get()->serverId, 42);
  EXPECT_TRUE(status.get()->protectionActive);
  EXPECT_GE(status.get()->bytesIn, 4096);

  // Without this reset the next wait would end at once on the event of the first tunnel.
  connected.reset();
  // The last flag is true only for this switch. The expected list below has no disconnected entry
  // between the two tunnels.
  auto switched = facade->connect({"8", "NL", true, true, true});
  ASSERT_TRUE(wait(switched));
  ASSERT_TRUE(waitFor([&] { return connected.has_value(); }));
  EXPECT_EQ(connected->server, "127.0.0.8");

  // The epoch is that of the second session, since the switch replaced the stored event.
  auto timeout = facade->sendSessionTimeout(*connected->sessionEpoch);
  ASSERT_TRUE(wait(timeout));
  ASSERT_TRUE(
      waitFor([&] { return !seen.empty() && seen.back() == "disconnected session_timeout"; }));

  auto down = facade->disconnect();
  ASSERT_TRUE(wait(down));
  EXPECT_FALSE(down.hasError()) << failureOf(down.error());

  // The whole list is compared, so a repeated, missing or swapped event fails as well. The
  // disconnect after the timeout still brings an event of its own, with the reason user_request.
  EXPECT_EQ(seen, (std::vector<std::string>{"connecting", "connected ::1", "connecting",
                                            "connected 127.0.0.8", "disconnected session_timeout",
                                            "disconnected user_request"}));
  const auto received = simulator.received();
  ASSERT_GE(received.size(), 2u);
  // The raw lines are compared, so the order of the members counts. The link opens with HELLO, and
  // STATUS follows before any command of the test.
  EXPECT_EQ(received[0], R"({"cmd":"HELLO","protocol_version":2})");
  EXPECT_EQ(received[1], R"({"cmd":"STATUS"})");
  // The id given as the text "42" goes out as a number, and the last flag of connect, false here,
  // has no member in the command.
  EXPECT_NE(
      std::find(
          received.begin(), received.end(),
          R"({"cmd":"CONNECT","server_id":42,"country":"DE","kill_switch":true,"dns_protection":true})"),
      received.end());
  EXPECT_EQ(received.back(), R"({"cmd":"DISCONNECT"})");
  facade->dispose();
}

TEST_F(ServiceLinkTest, AScenarioFileScriptsAnErrorWithProtectionAndADroppedTunnel) {
  // The file lies beside the simulator's folder and not in it: a folder /tmp/x gives
  // /tmp/x.scenario. The test therefore removes it itself at the end.
  const auto scenario =
      simulator.dir().parent_path() / (simulator.dir().filename().string() + ".scenario");
  // The stream is a temporary, so the file is written and closed when this statement ends, before
  // the simulator starts and reads it. The text mixes a comment line, a line with an equals sign
  // and a line in the form of a command line switch.
  std::ofstream(scenario) << "# the first connect fails and leaves the protection on\n"
                             "connect-result = error-protection\n"
                             "--connect-delay-ms 20\n";
  ASSERT_TRUE(simulator.start({"--scenario", scenario.string()}));
  auto facade = service::createDesktopVpnService(
      platform::createPosixServiceLinkPlatform(simulator.location()));
  std::optional<service::DesktopVpnError> failed;
  async::Subscription s = facade->events().listen([&](const DesktopVpnEventPtr& e) {
    if (auto error = dynamic_cast<const service::DesktopVpnError*>(e.get())) failed.emplace(*error);
  });
  auto ok = facade->isAvailable();
  ASSERT_TRUE(wait(ok));
  auto sent = facade->connect({"42", "DE", true, true, false});
  ASSERT_TRUE(wait(sent));
  // The refused tunnel is reported by an event. Of the future of connect, only its completion is
  // checked.
  ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
  EXPECT_EQ(failed->message, "Selected server is unavailable");
  EXPECT_TRUE(failed->protectionActive);
  auto status = facade->status();
  ASSERT_TRUE(wait(status));
  ASSERT_TRUE(status.get());
  EXPECT_EQ(status.get()->state, service::DesktopVpnTunnelState::error);
  // An error does not imply that the protection is off: the event and the later status both have
  // to say that it is still on.
  EXPECT_TRUE(status.get()->protectionActive);
  facade->dispose();
  std::filesystem::remove(scenario);

  // The second half needs a service started with other switches, so it gets a simulator and a
  // facade of its own, while the loop is shared.
  SimulatorProcess dropping;
  ASSERT_TRUE(dropping.start({"--connect-delay-ms", "10", "--drop-after-s", "1"}));
  auto other = service::createDesktopVpnService(
      platform::createPosixServiceLinkPlatform(dropping.location()));
  std::vector<std::string> reasons;
  async::Subscription d = other->events().listen([&](const DesktopVpnEventPtr& e) {
    // Only disconnects are noted, so the connecting and connected events before the drop do not
    // end the wait below.
    if (auto down = dynamic_cast<const service::DesktopVpnDisconnected*>(e.get())) {
      reasons.push_back(down->reason.value_or(""));
    }
  });
  auto ready = other->isAvailable();
  ASSERT_TRUE(wait(ready));
  auto connect = other->connect({"7", "NL", false, false, false});
  ASSERT_TRUE(wait(connect));
  ASSERT_TRUE(waitFor([&] { return !reasons.empty(); }));
  EXPECT_EQ(reasons, (std::vector<std::string>{"connection_lost"}));
  other->dispose();
}

TEST_F(ServiceLinkTest, FramingOfRealReadsFromTheService) {
  // Each row names a fault, the events it must lead to, the number of lines logged as invalid and
  // whether the link survives. With garbage, for example, three lines are logged and dropped, the
  // STATUS still arrives and the link stays open; an overlong line ends it with a single
  // DISCONNECTED.
  struct Case {
    const char* fault;
    std::vector<std::string> kinds;  // the events after the second STATUS was asked for
    int invalid;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"two-in-one", {"STATUS", "LOG"}, 0, true}, {"split-line", {"STATUS"}, 0, true},
      {"blank-lines", {"STATUS"}, 0, true},       {"garbage", {"STATUS"}, 3, true},
      {"overlong", {"DISCONNECTED"}, 0, false},   {"close-mid-line", {"DISCONNECTED"}, 0, false},
      {"close", {"DISCONNECTED"}, 0, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.fault);
    SimulatorProcess sim;
    ASSERT_TRUE(sim.start({"--fault", test.fault}));
    const auto location = sim.location();
    auto services = std::make_shared<platform::PosixServiceControl>(location);
    auto pipe = std::make_shared<service::PipeClient>(
        std::make_shared<platform::PosixNamedPipeApi>(location), services);
    auto b = std::make_shared<service::VpnServiceBridge>(pipe, services);
    // The handshake asks for a STATUS of its own. The listener and the cleared log come after it,
    // so only the second answer is measured.
    auto ok = b->ensureConnected();
    ASSERT_TRUE(wait(ok));
    ASSERT_FALSE(ok.hasError()) << failureOf(ok.error());

    std::vector<std::string> kinds;
    async::Subscription s =
        pipe->events().listen([&](const json::Json& e) { kinds.push_back(e.value("event", "?")); });
    logs.clear();
    // Sent on the pipe itself and not through requestStatus, because the test looks at the events
    // as the pipe splits them, not at a matched answer.
    auto sent = pipe->sendCommand({{"cmd", "STATUS"}});
    ASSERT_TRUE(wait(sent));
    // The result is not checked: if too few events come, the comparison below shows which ones
    // did.
    waitFor([&] { return kinds.size() >= test.kinds.size(); });
    loop.runFor(milliseconds(300));  // nothing more arrives
    EXPECT_EQ(kinds, test.kinds);
    EXPECT_EQ(countLogs("[Pipe] Invalid service response"), test.invalid);
    EXPECT_EQ(pipe->isConnected(), test.stays);
    // A link that ended must have given up its handle and left its read loop exactly once.
    if (!test.stays) {
      EXPECT_EQ(pipe->handle(), platform::kInvalidPipeHandle);
      EXPECT_EQ(countLogs("[Pipe] Read loop exited"), 1);
    }
    // All cases share one loop, so each ends its bridge before the next simulator starts.
    b->dispose();
  }
}

TEST_F(ServiceLinkTest, MembersOfTheWrongTypeReachFacadeListenersAsErrors) {
  ASSERT_TRUE(simulator.start({"--fault", "wrong-types"}));
  auto facade = service::createDesktopVpnService(
      platform::createPosixServiceLinkPlatform(simulator.location()));
  std::vector<std::string> seen;
  // Two callbacks: the first gets events that could be read, the second the errors. An error does
  // not end the subscription, as the status after the two errors shows.
  async::Subscription s = facade->events().listen(
      [&](const DesktopVpnEventPtr& e) {
        seen.push_back(dynamic_cast<const service::DesktopVpnStatusEvent*>(e.get()) ? "status"
                                                                                    : "other");
      },
      [&](std::exception_ptr) { seen.push_back("error"); });
  auto ok = facade->isAvailable();
  ASSERT_TRUE(wait(ok));
  auto status = facade->status();
  ASSERT_TRUE(wait(status));
  // The request still gets its answer although malformed events arrive before it.
  EXPECT_FALSE(status.hasError()) << failureOf(status.error());
  waitFor([&] { return seen.size() >= 4; });
  // The handshake's STATUS, then the two malformed events, then the answer.
  EXPECT_EQ(seen, (std::vector<std::string>{"status", "error", "error", "status"}));
  facade->dispose();
}

TEST_F(ServiceLinkTest, AWriteTheServiceNoLongerTakesFailsAndEndsTheLinkOnce) {
  ASSERT_TRUE(simulator.start({"--fault", "shutdown-read"}));
  auto b = bridge();
  auto ok = b->ensureConnected();
  ASSERT_TRUE(wait(ok));
  ASSERT_FALSE(ok.hasError()) << failureOf(ok.error());
  auto second = b->requestStatus();  // answered, then the service stops reading
  ASSERT_TRUE(wait(second));
  // Gives the service time to stop reading, so the next write meets a closed direction.
  loop.runFor(milliseconds(100));
  // Sent straight on the pipe, so the failure text seen is the one from the write.
  auto refused = b->pipe()->sendCommand({{"cmd", "STATUS"}});
  ASSERT_TRUE(wait(refused));
  EXPECT_EQ(failureOf(refused.error()), "VPN command delivery failed");
  ASSERT_TRUE(waitFor([&] { return countEvents("DISCONNECTED") == 1; }));
  // The first wait ends as soon as one event is there. Both the failed write and the read loop can
  // notice the end, so this extra time would let a second DISCONNECTED show up.
  loop.runFor(milliseconds(200));
  EXPECT_EQ(countEvents("DISCONNECTED"), 1);
  EXPECT_EQ(events.back().value("reason", ""), "pipe_closed");
  EXPECT_EQ(b->pipe()->handle(), platform::kInvalidPipeHandle);
  b->dispose();
}

TEST_F(ServiceLinkTest, TheServiceEndingClosesTheLinkWithOnePipeClosed) {
  ASSERT_TRUE(simulator.start());
  auto b = bridge();
  auto ok = b->ensureConnected();
  ASSERT_TRUE(wait(ok));
  ASSERT_FALSE(ok.hasError()) << failureOf(ok.error());
  simulator.stop();
  // Nothing is sent after the stop, so the client has to notice the end through its own polling,
  // which the log line checked below confirms.
  ASSERT_TRUE(waitFor([&] { return !b->pipe()->isConnected(); }));
  loop.runFor(milliseconds(200));
  EXPECT_EQ(countEvents("DISCONNECTED"), 1);
  EXPECT_EQ(events.back().value("reason", ""), "pipe_closed");
  EXPECT_EQ(countLogs("[Pipe] PeekNamedPipe failed code=109"), 1);

  // A new attempt on the same client has to fail with an error of its own, not hang or reuse the
  // old handle.
  auto again = b->pipe()->connect();
  ASSERT_TRUE(wait(again));
  EXPECT_EQ(failureOf(again.error()), "pipeOpen, Win32 2") << "the socket is gone";
  b->dispose();
}

TEST_F(ServiceLinkTest, DisconnectThenConnectWithinOnePollLeavesOneReadLoop) {
  ASSERT_TRUE(simulator.start());
  auto pipes = std::make_shared<CountingPipes>(simulator.location());
  auto b = bridge(pipes);
  auto ok = b->ensureConnected();
  ASSERT_TRUE(wait(ok));
  ASSERT_FALSE(ok.hasError()) << failureOf(ok.error());

  // The two calls follow each other without running the loop in between, so the read loop of the
  // first link may still be waiting for its next poll when the pipe is open again. It must end
  // then and not go on beside the new one.
  b->pipe()->disconnect();
  auto again = b->pipe()->connect();
  ASSERT_TRUE(wait(again));
  ASSERT_FALSE(again.hasError()) << failureOf(again.error());
  const int before = pipes->peeks;
  // The time is measured because the loop may run longer than asked. For exactly 1000 ms the limit
  // is 1000 / 50 + 2 = 22 peeks; two loops would make about 40.
  const auto start = std::chrono::steady_clock::now();
  loop.runFor(milliseconds(1000));
  const auto elapsed =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  // One loop peeks at most once per 50 ms of loop time; two would peek about twice as often.
  EXPECT_LE(pipes->peeks - before, elapsed.count() / 50 + 2);
  // A disconnect the client asked for itself is not announced as an event.
  EXPECT_EQ(countEvents("DISCONNECTED"), 0);

  auto status = b->requestStatus();
  ASSERT_TRUE(wait(status));
  EXPECT_FALSE(status.hasError()) << failureOf(status.error());
  // One accept belongs to the first link and one to the second. The status request before this
  // proves that the second link works and opened no further connection.
  const auto records = simulator.records();
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const std::string& l) { return l.rfind("accept ", 0) == 0; }),
            2);
  b->dispose();
}

TEST_F(ServiceLinkTest, AnImpostorServingTheSocketIsRefusedAndHearsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(SimulatorProcess&)> afterStart;
    bool expectUidZero;  // needs the test to run as root
  };
  const std::vector<Case> cases = {
      {"not the registered process",
       {"--pid-file", "none"},
       [](SimulatorProcess& s) {
         // The registry names another live process of the service's account: this test.
         std::ofstream(s.dir() / "service.pid") << ::getpid() << "\n";
       },
       false},
      {"not root", {"--run-as-uid", "65534"}, [](SimulatorProcess&) {}, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Without root the simulator cannot be run under another user id, so the row is tested the
    // other way round: the expected owner changes, not the service.
    if (test.expectUidZero && ::geteuid() != 0) {
      // As an ordinary user the same refusal is reached by a service that is not root at all.
      SimulatorProcess sim;
      ASSERT_TRUE(sim.start());
      // The 0 is the user id the client demands of the service. This simulator runs under the
      // test's own id, which is not 0 in this branch.
      platform::PosixServiceLocation root{sim.dir(), 0};
      auto services = std::make_shared<platform::PosixServiceControl>(root);
      auto pipe = std::make_shared<service::PipeClient>(
          std::make_shared<platform::PosixNamedPipeApi>(root), services);
      auto connected = pipe->connect();
      ASSERT_TRUE(wait(connected));
      EXPECT_EQ(failureOf(connected.error()), "serviceIdentity");
      continue;
    }
    SimulatorProcess sim;
    ASSERT_TRUE(sim.start(test.arguments));
    // The registry is changed after the start and before the connection, so the socket exists and
    // only the identity is wrong.
    test.afterStart(sim);
    const auto location = sim.location();
    auto services = std::make_shared<platform::PosixServiceControl>(location);
    auto pipe = std::make_shared<service::PipeClient>(
        std::make_shared<platform::PosixNamedPipeApi>(location), services);
    auto connected = pipe->connect();
    ASSERT_TRUE(wait(connected));
    EXPECT_EQ(failureOf(connected.error()), "serviceIdentity");
    EXPECT_EQ(pipe->handle(), platform::kInvalidPipeHandle);
    // The simulator must have seen its first connection close with zero bytes. This is awaited
    // because its record is written by another process, after connect has already failed here.
    ASSERT_TRUE(waitFor([&] {
      const auto r = sim.records();
      return std::find(r.begin(), r.end(), "closed 1 bytes=0") != r.end();
    })) << "the impostor is closed without hearing a byte";
    // Not even HELLO may have gone out, so the identity has to be checked before the handshake.
    EXPECT_TRUE(sim.received().empty());
  }
}

TEST_F(ServiceLinkTest, DoubtfulRegistriesMeanTheServiceIsNotRunning) {
  // Each row spoils the registry in one way, by a start switch or by a change afterwards, while
  // the service itself keeps running and its socket can still be opened.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(SimulatorProcess&)> change;
  };
  const std::vector<Case> cases = {
      {"stale pid", {"--pid-file", "stale"}, [](SimulatorProcess&) {}},
      {"no pid file", {"--pid-file", "none"}, [](SimulatorProcess&) {}},
      {"folder writable by others",
       {},
       [](SimulatorProcess& s) { ::chmod(s.dir().c_str(), 0777); }},
      {"pid file writable by group",
       {},
       [](SimulatorProcess& s) { ::chmod((s.dir() / "service.pid").c_str(), 0664); }},
      {"pid file not a number",
       {},
       [](SimulatorProcess& s) { std::ofstream(s.dir() / "service.pid") << "x\n"; }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SimulatorProcess sim;
    ASSERT_TRUE(sim.start(test.arguments));
    test.change(sim);
    const auto location = sim.location();
    auto services = std::make_shared<platform::PosixServiceControl>(location);
    auto pipes = std::make_shared<platform::PosixNamedPipeApi>(location);
    auto b = std::make_shared<service::VpnServiceBridge>(
        std::make_shared<service::PipeClient>(pipes, services), services);
    auto ok = b->ensureConnected();
    ASSERT_TRUE(wait(ok));
    // This kind differs from the serviceIdentity of the impostor test: there the registry names a
    // live process that is not the one serving, here it gives no usable answer at all.
    EXPECT_EQ(failureOf(ok.error()), "serviceQuery");

    // Opened anyway, the pipe is not proved either.
    const platform::PipeHandle handle = pipes->createFile(service::kPipeName, 0xC0000000u, 0, 3, 0);
    // Opening succeeds in every row, so an open handle proves nothing about the service; the
    // separate check below has to refuse it.
    ASSERT_NE(handle, platform::kInvalidPipeHandle);
    EXPECT_FALSE(service::isRegisteredServicePipe(*pipes, *services, handle));
    // The handle was opened directly on the adapter, outside the pipe client, so the test closes
    // it itself.
    pipes->closeHandle(handle);
    b->dispose();
  }
}

TEST_F(ServiceLinkTest, AMissingSocketIsWin32Code2AndTheNextReadinessFailuresKeepTheirKinds) {
  struct Case {
    std::vector<std::string> arguments;
    std::string failure;
  };
  // Both services can be reached and answer; what they announce is refused. Version 3 does not
  // match the 2 that the client sends in HELLO, and each refusal must keep a failure name of its
  // own.
  const std::vector<Case> cases = {
      {{"--protocol-version", "3"}, "protocolVersion"},
      {{"--security-ready", "false"}, "securityNotReady"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.failure);
    SimulatorProcess sim;
    ASSERT_TRUE(sim.start(test.arguments));
    auto facade =
        service::createDesktopVpnService(platform::createPosixServiceLinkPlatform(sim.location()));
    auto ok = facade->isAvailable();
    ASSERT_TRUE(wait(ok));
    EXPECT_EQ(failureOf(ok.error()), test.failure);
    facade->dispose();
  }

  // The fixture's simulator is never started in this test, so its location has no socket to open.
  platform::PosixNamedPipeApi pipes(simulator.location());
  EXPECT_EQ(pipes.createFile(service::kPipeName, 0xC0000000u, 0, 3, 0),
            platform::kInvalidPipeHandle);
  // Read from the same adapter right after the failed call, as the error belongs to the last
  // operation.
  EXPECT_EQ(pipes.lastError(), 2u);
}

}  // namespace
}  // namespace quillmere::integration
