// Connection state, select, connect and switch, in virtual time against the scripted facade.
#include <gtest/gtest.h>

#include "connection/recent_servers.h"
#include "connection_fakes.h"

namespace quillmere::connection::testing {
namespace {

// ---- The record ------------------------------------------------------------------------------

TEST(VpnStateTest, InitialRecordAndCopyRule) {
  // The defaults are fixed here because screens can show them before any session: 40 zero samples
  // per series, -1 for jitter and hop count, and a dash for the exit address. The live ping is an
  // optional and starts empty instead of using -1.
  const VpnState initial;
  EXPECT_EQ(initial.status, VpnStatus::disconnected);
  EXPECT_EQ(initial.downSeries, std::vector<double>(40, 0.0));
  EXPECT_EQ(initial.upSeries, std::vector<double>(40, 0.0));
  EXPECT_EQ(initial.jitter, -1.0);
  EXPECT_EQ(initial.hopCount, -1);
  EXPECT_EQ(initial.exitIp, "—");
  EXPECT_FALSE(initial.livePingMs);

  // copyWith takes a patch in which only the named fields change. connectError is the exception: a
  // patch that does not name it empties it, so a message lives until the next copy.
  const VpnState withMessage = initial.copyWith({.livePingMs = 30, .connectError = "Boom"});
  EXPECT_EQ(withMessage.livePingMs, 30);
  const VpnState ticked = withMessage.copyWith({.sessionDuration = 5s});
  EXPECT_FALSE(ticked.connectError) << "a copy never carries the message over";
  EXPECT_EQ(ticked.livePingMs, 30) << "other fields are kept";
  EXPECT_EQ(ticked.sessionDuration, 5s);
  // In the patch this field is an optional inside an optional. Leaving it out keeps 30, while
  // passing an empty inner value sets the field to none; the two must stay distinguishable.
  const VpnState cleared = ticked.copyWith({.livePingMs = std::optional<int>{}});
  EXPECT_FALSE(cleared.livePingMs) << "an inner none clears an optional field";
}

// Both refusals produce the same record, so dropping a publication that equals the current state
// would leave one entry here instead of two.
TEST_F(ConnectionTest, EqualRecordsAreStillTwoPublications) {
  startController();
  vpn->selectServer(location("9", "Nowhere"));
  vpn->selectServer(location("9", "Nowhere"));
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].connectError, published[1].connectError);
}

// ---- selectServer ----------------------------------------------------------------------------

TEST_F(ConnectionTest, SelectTakesTheCatalogEntryAndRemembersIt) {
  startController();
  // The copy keeps id 1 and differs only in its city, so the check below shows that the lookup
  // goes by id and that the catalog's data wins.
  ServerModel stale = frankfurt;
  stale.city = "Old name";
  vpn->selectServer(stale);
  settle();
  ASSERT_TRUE(state().currentServer);
  EXPECT_EQ(state().currentServer->city, "Frankfurt") << "the catalog's entry, not the argument";
  EXPECT_FALSE(state().connectError);
  EXPECT_EQ(prefs->getString("lastServerId"), "1");

  // No settle() follows the call: a refusal is already in the state when selectServer returns. The
  // earlier choice stays current.
  vpn->selectServer(location("9", "Nowhere"));
  EXPECT_EQ(state().connectError, messages::kSelectUnverified);
  EXPECT_EQ(state().currentServer->id, "1");

  // Only the argument's flag is switched off and the catalog is left alone, so the argument's own
  // availability counts even though its other data is not used.
  ServerModel offline = paris;
  offline.catalogAvailable = false;
  vpn->selectServer(offline);
  EXPECT_EQ(state().connectError, messages::kSelectUnverified);
}

TEST_F(ConnectionTest, SelectWhileConnectedIsRefused) {
  startController();
  connectVerified(frankfurt);
  vpn->selectServer(paris);
  EXPECT_EQ(state().connectError, messages::kDisconnectBeforeChanging);
  EXPECT_EQ(state().currentServer->id, "1");
}

TEST_F(ConnectionTest, StoreFailureOnSelectIsIgnored) {
  // The failure is scripted before the controller starts. Remembering the choice is secondary: the
  // selection stands and no message is shown when the write fails.
  prefs->failChanges(true);
  startController();
  vpn->selectServer(frankfurt);
  settle();
  EXPECT_EQ(state().currentServer->id, "1");
  EXPECT_FALSE(state().connectError);
}

// ---- connect: guards -------------------------------------------------------------------------

TEST_F(ConnectionTest, ConnectRefusedSilentlyWhileBusyOrInRecovery) {
  // Each arrange function drives the controller into its state through real calls, then asserts
  // that it got there, so a case cannot pass from the wrong starting state.
  struct Case {
    const char* name;
    std::function<void(ConnectionTest&)> arrange;
  };
  const std::vector<Case> cases = {
      {"unverified",
       [](ConnectionTest& t) {
         // The service reports a session this controller did not start, and reconciling alone is
         // not enough to call it connected.
         t.facade->setConnected("1");
         (void)t.vpn->reconcileServiceState();
         t.settle();
         ASSERT_EQ(t.state().status, VpnStatus::unverified);
       }},
      {"connecting",
       [](ConnectionTest& t) {
         // A revalidation that never answers holds the first connect at its earliest step, before
         // any request reaches the service.
         t.catalog->revalidations.push_back(Answer<std::optional<ServerModel>>::hangs());
         t.connectTo(t.frankfurt);
         ASSERT_EQ(t.state().status, VpnStatus::connecting);
       }},
      {"disconnecting",
       [](ConnectionTest& t) {
         // The service never confirms the disconnect, so the controller stays in the transitional
         // state for the rest of the case.
         t.facade->disconnects.push_back(Answer<Done>::hangs());
         (void)t.vpn->disconnect();
         t.settle();
         ASSERT_EQ(t.state().status, VpnStatus::disconnecting);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers left hanging by one case must not reach the next, so each pass gets a new facade
    // before its controller starts.
    freshFacade();
    startController();
    c.arrange(*this);
    // The baselines are taken after arranging, because arranging itself publishes states and may
    // call the catalog or the service. Silent means that none of these counts moves, not merely
    // that no message appears.
    const std::size_t before = published.size();
    const int availability = facade->availabilityCalls;
    const int revalidations = catalog->revalidateCalls;
    (void)vpn->connect(paris);
    settle();
    EXPECT_EQ(published.size(), before);
    EXPECT_TRUE(facade->requests.empty());
    EXPECT_EQ(facade->availabilityCalls, availability);
    EXPECT_EQ(catalog->revalidateCalls, revalidations);
    // The container goes first and the record is cleared second, so anything published up to
    // teardown is also removed before the next case.
    container.reset();
    published.clear();
  }
}

TEST_F(ConnectionTest, ConnectRefusedWithAMessage) {
  startController();
  ServerModel expired = frankfurt;
  // An availability end of zero counts as already reached, so the connect is refused with a
  // message and the status stays disconnected.
  expired.availableUntil = Duration{0};
  connectTo(expired);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_EQ(state().connectError, messages::kServerUnavailable);

  connectVerified(frankfurt);
  // Asking for the location already in use is a silent no-op, unlike the unknown location below,
  // which publishes a message but leaves the running session untouched.
  const std::size_t before = published.size();
  (void)vpn->connect(frankfurt);
  settle();
  EXPECT_EQ(published.size(), before) << "already on that location";

  connectTo(location("9", "Nowhere"));
  EXPECT_EQ(state().connectError, messages::kRefreshBeforeSwitching);
  EXPECT_EQ(state().status, VpnStatus::connected);
  // The single request is the one that opened the Frankfurt session; neither refused call added
  // another.
  EXPECT_EQ(facade->requests.size(), 1u);
}

// ---- connect: the fresh connect --------------------------------------------------------------

TEST_F(ConnectionTest, FreshConnectIsVerifiedByTheServiceAndRemembered) {
  settings.killSwitch = true;
  settings.dnsLeakProtection = true;
  // The country code is given in lower case on purpose: the request checked below must carry AT.
  ServerModel lower = location("4", "Vienna", 50, "at");
  catalog->servers.push_back(lower);
  // The scripted connect event has to carry the address of the requested server. An event for
  // another address is ignored, and the connect would then sit waiting until its time limit.
  facade->ipOf["4"] = lower.ip;
  startController();
  // The list is read once before connecting, so the later read covers a list already in use and
  // not just one first loaded from the store after the connect.
  container->read(recentServerIdsProvider);

  connectTo(lower);
  // The request has been delivered but the scripted answer is still a second away. Delivery alone
  // must not count as connected.
  EXPECT_EQ(state().status, VpnStatus::connecting);
  ASSERT_EQ(facade->requests.size(), 1u);
  const DesktopVpnConnectRequest& request = facade->requests[0];
  EXPECT_EQ(request.serverId, "4");
  EXPECT_EQ(request.countryCode, "AT");
  EXPECT_TRUE(request.killSwitch);
  EXPECT_TRUE(request.dnsProtection);
  EXPECT_FALSE(request.isSwitch);
  EXPECT_EQ(catalog->revalidateCalls, 1);
  EXPECT_TRUE(logs.contains("[VPN] Service pipe connected"));
  EXPECT_FALSE(prefs->containsKey("lastServerId")) << "nothing is remembered before verification";

  // The answer arrives at one second. Only now are the exit address, the active protections, the
  // last server and the recent list filled in, so a connect that fails leaves no trace in the
  // stored choice.
  loop.advance(1s);
  EXPECT_EQ(state().status, VpnStatus::connected);
  EXPECT_EQ(state().exitIp, "198.51.100.4");
  EXPECT_TRUE(state().activeKillSwitch);
  EXPECT_TRUE(state().activeDnsProtection);
  EXPECT_FALSE(state().networkBlocked);
  EXPECT_FALSE(state().livePingMs);
  EXPECT_EQ(state().currentServer->id, "4");
  EXPECT_EQ(prefs->getString("lastServerId"), "4");
  EXPECT_EQ(container->read(recentServerIdsProvider), std::vector<std::string>{"4"});
  EXPECT_EQ(prefs->getStringList("recentServers"), std::vector<std::string>{"4"});
  // Exactly two statuses in this order: verification adds no intermediate status that a listener
  // would have to handle.
  EXPECT_EQ(statuses(), (std::vector<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
  EXPECT_TRUE(vpn->hasSessionSubscription());
  // The six timers belong to a verified session. An unverified result must leave none of them
  // armed, as the switch cases below check.
  EXPECT_EQ(vpn->armedSessionTimers(), 6u);
}

TEST_F(ConnectionTest, RevalidationFailureEndsBeforeTheService) {
  // The steps of a fresh connect run in order: revalidate, check readiness, read the service
  // status, send CONNECT. An empty answer stops at the first step, so the service is not even
  // asked whether it is ready.
  catalog->revalidations.push_back(Answer<std::optional<ServerModel>>::of(std::nullopt));
  startController();
  connectTo(frankfurt);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_EQ(state().connectError, messages::kRevalidationFailed);
  EXPECT_EQ(facade->availabilityCalls, 0);
  EXPECT_TRUE(facade->requests.empty());
}

TEST_F(ConnectionTest, ReadinessIsTriedThreeTimesTwoSecondsApart) {
  struct Case {
    const char* name;
    std::vector<Answer<bool>> answers;
    int expectedCalls;
    bool connects;
    // Counts the waits between attempts, not the attempts: three attempts have at most two waits.
    int retryLines;
  };
  // The first case scripts two refusals for three calls; the third call falls through to the
  // fake's default answer, which is ready. A call that fails is not treated like a plain not
  // ready: it ends the attempts at once.
  const std::vector<Case> cases = {
      {"ready on the third", {Answer<bool>::of(false), Answer<bool>::of(false)}, 3, true, 2},
      {"never ready",
       {Answer<bool>::of(false), Answer<bool>::of(false), Answer<bool>::of(false)},
       3,
       false,
       2},
      {"a failure ends the attempts", {Answer<bool>::fails()}, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshFacade();
    facade->availability.assign(c.answers.begin(), c.answers.end());
    logs.clear();
    published.clear();
    startController();
    connectTo(frankfurt);
    if (c.retryLines > 0) {
      EXPECT_EQ(state().connectError, messages::kServiceStarting);
      loop.advance(1999ms);
      EXPECT_EQ(facade->availabilityCalls, 1) << "the second attempt waits two seconds";
    }
    // Attempts fall at 0, 2 and 4 seconds. Together with the 1999 ms above the clock reaches 5.999
    // s, which also covers the one second the service takes to answer a connect sent at 4 s.
    loop.advance(4s);
    EXPECT_EQ(facade->availabilityCalls, c.expectedCalls);
    int retryLines = 0;
    for (const std::string& line : logs.lines())
      retryLines += line.starts_with("[VPN] Service not ready — attempt ") ? 1 : 0;
    EXPECT_EQ(retryLines, c.retryLines);
    if (c.retryLines > 0) {
      EXPECT_TRUE(logs.contains("[VPN] Service not ready — attempt 1/3, waiting 2s…"));
      EXPECT_TRUE(logs.contains("[VPN] Service not ready — attempt 2/3, waiting 2s…"));
    }
    if (c.connects) {
      EXPECT_EQ(state().status, VpnStatus::connected);
    } else {
      // Both unsuccessful cases, refusals and a failing call, end with the same log line and the
      // same message, and no request is sent.
      EXPECT_TRUE(logs.contains("[VPN] VPN service pipe not available after 3 attempts"));
      EXPECT_EQ(state().status, VpnStatus::disconnected);
      EXPECT_EQ(state().connectError, messages::kServiceNotReady);
      EXPECT_TRUE(facade->requests.empty());
    }
    container.reset();
  }
}

TEST_F(ConnectionTest, LeftoverSessionBeforeAFreshConnectRequiresRecovery) {
  // The status read before CONNECT finds a session on another server with protection active. The
  // protection flag is what makes the network count as blocked.
  facade->setConnected("2", /*protectionActive=*/true);
  startController();
  connectTo(frankfurt);
  EXPECT_EQ(state().status, VpnStatus::unverified);
  EXPECT_EQ(state().connectError, messages::kRestorePreviousSession);
  EXPECT_TRUE(state().networkBlocked);
  EXPECT_TRUE(facade->requests.empty()) << "no command while an earlier session may be up";
}

TEST_F(ConnectionTest, UnansweredOrRefusedConnectEndsByTheServiceStatus) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktopVpnService&)> answer;  // runs after delivery
    // An empty value stands for a status that could not be read, which is different from a
    // snapshot reporting disconnected.
    std::optional<DesktopVpnStatusSnapshot> after;       // the status read afterwards
    Duration wait;
    VpnStatus status;
    bool blocked;
    std::string message;
  };
  const DesktopVpnStatusSnapshot clean{};
  // The tunnel is down but protection still holds traffic. That combination must not be shown as a
  // plain disconnect, because the user has no network.
  const DesktopVpnStatusSnapshot held{DesktopVpnTunnelState::disconnected, {}, {}, true};
  // The service's error text is shown as it came, whereas a disconnect reason such as engine_exit
  // is replaced by the general failure message. With no status to read, the result is unverified,
  // and the flag in the error event is the only sign that traffic is blocked.
  const std::vector<Case> cases = {
      {"error, service clean",
       [](FakeDesktopVpnService& f) { f.emitError("Tunnel refused", false); }, clean, 0s,
       VpnStatus::disconnected, false, "Tunnel refused"},
      {"error, protection holds traffic",
       [](FakeDesktopVpnService& f) { f.emitError("Tunnel refused", true); }, held, 0s,
       VpnStatus::unverified, true, "Tunnel refused"},
      {"error, no status", [](FakeDesktopVpnService& f) { f.emitError("Tunnel refused", true); },
       std::nullopt, 0s, VpnStatus::unverified, true, "Tunnel refused"},
      {"disconnected", [](FakeDesktopVpnService& f) { f.emitDisconnected("engine_exit"); }, clean,
       0s, VpnStatus::disconnected, false, messages::kConnectionFailed},
      {"no answer in 125 s", [](FakeDesktopVpnService&) {}, clean, 125s, VpnStatus::disconnected,
       false, messages::kConnectionFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshFacade();
    facade->answerConnects = false;
    startController();
    connectTo(frankfurt);
    ASSERT_EQ(facade->requests.size(), 1u);
    // Scripted answers are used up in order. This one is queued after the request went out,
    // because the check before CONNECT would otherwise consume it and the read after the failure
    // would get the default status.
    facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(c.after));
    c.answer(*facade);
    if (c.wait > 0s) {
      // The limit is checked from both sides: at 124.999 s the connect is still waiting, and the
      // last millisecond ends it.
      loop.advance(c.wait - 1ms);
      EXPECT_EQ(state().status, VpnStatus::connecting) << "still waiting just before 125 s";
      loop.advance(1ms);
    }
    settle();
    EXPECT_EQ(state().status, c.status);
    EXPECT_EQ(state().networkBlocked, c.blocked);
    EXPECT_EQ(state().connectError, c.message);
    EXPECT_FALSE(facade->hasListener()) << "the answer's subscription is cancelled";
    EXPECT_FALSE(prefs->containsKey("lastServerId"));
    container.reset();
  }
}

TEST_F(ConnectionTest, ServiceRefusalOfTheLocationMarksItRejected) {
  // Both wordings are recognised as the service refusing this location, as opposed to a general
  // connect error, so the catalog entry is marked as well.
  for (const char* text : {"Selected server is unavailable: maintenance",
                           "Server 1 no longer matches the selected country"}) {
    SCOPED_TRACE(text);
    freshFacade();
    facade->answerConnects = false;
    // The catalog is shared by both passes, and the first one marks server 1 as unavailable. Its
    // contents are therefore restored before the second.
    catalog->servers = {frankfurt, paris};
    catalog->unavailable.clear();
    startController();
    connectTo(frankfurt);
    facade->emitError(text, false);
    settle();
    EXPECT_EQ(catalog->unavailable, std::vector<std::string>{"1"});
    EXPECT_EQ(state().connectError, text);
    EXPECT_EQ(state().status, VpnStatus::disconnected);
    container.reset();
  }
}

TEST_F(ConnectionTest, FailedDeliveryRequiresRecovery) {
  // The command itself cannot be delivered, so it is unknown whether the service acted on it. The
  // controller reads the status again and does not assume that nothing happened.
  facade->deliveries.push_back(Answer<Done>::fails());
  startController();
  facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(
      DesktopVpnStatusSnapshot{}));  // the check before CONNECT
  // Second in the queue, so it answers the read after the failed delivery. An error state with
  // protection active leads to unverified and a blocked network.
  facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(
      DesktopVpnStatusSnapshot{DesktopVpnTunnelState::error, {}, {}, true}));
  connectTo(frankfurt);
  EXPECT_TRUE(logs.contains("[VPN] Service connect failed"));
  EXPECT_EQ(state().status, VpnStatus::unverified);
  EXPECT_EQ(state().connectError, messages::kResponseUnverified);
  EXPECT_TRUE(state().networkBlocked);
  EXPECT_FALSE(facade->hasListener());
}

TEST_F(ConnectionTest, LocationGoneBeforeTheCommandSendsNothing) {
  // Revalidation approves Frankfurt, but only after a second, which leaves time to change the
  // catalog. The approval is not enough: the location is looked up again before the command is
  // sent.
  catalog->revalidations.push_back(Answer<std::optional<ServerModel>>::of(frankfurt, 1s));
  startController();
  connectTo(frankfurt);
  catalog->servers = {paris};  // the location leaves the catalog while revalidation runs
  loop.advance(1s);
  EXPECT_TRUE(facade->requests.empty());
  // Finding the location gone asks the catalog for one refresh, so the list can catch up.
  EXPECT_EQ(catalog->refreshes, 1);
  EXPECT_EQ(state().status, VpnStatus::unverified);
  EXPECT_EQ(state().connectError, messages::kResponseUnverified);
}

TEST_F(ConnectionTest, DisconnectDuringTheAnswerWaitWins) {
  facade->answerConnects = false;
  startController();
  connectTo(frankfurt);
  ASSERT_EQ(state().status, VpnStatus::connecting);
  // The disconnect starts while the connect is still waiting for its answer. It takes over the
  // state at once and completes a second later, when the service has answered.
  auto done = vpn->disconnect();
  settle();
  EXPECT_EQ(state().status, VpnStatus::disconnecting);
  loop.advance(1s);
  EXPECT_TRUE(done.isCompleted());
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  const std::size_t after = published.size();
  // 200 s is well past the 125 s answer limit, so a wait that had survived the disconnect would
  // have fired and published by now.
  loop.advance(200s);
  EXPECT_EQ(published.size(), after) << "the superseded connect changes nothing";
  EXPECT_EQ(loop.pendingTimerCount(), 0u) << "the abandoned wait leaves no timer behind";
  EXPECT_FALSE(facade->hasListener());
}

TEST_F(ConnectionTest, DisposalMidConnectSendsNothing) {
  facade->answerConnects = false;
  startController();
  connectTo(frankfurt);
  const std::size_t requests = facade->requests.size();
  // Disposal also disposes the facade. It sends no disconnect, so closing the controller is not a
  // command to end the service's session.
  container->dispose();
  EXPECT_TRUE(facade->disposed);
  loop.advance(200s);
  EXPECT_EQ(facade->requests.size(), requests);
  EXPECT_EQ(facade->disconnectCalls, 0);
  EXPECT_EQ(loop.pendingTimerCount(), 0u);
}

TEST_F(ConnectionTest, DisposalWhileRevalidatingSendsNothing) {
  // The answer is due two seconds in, after the container is gone. The connect must notice the
  // disposal when it resumes and stop before the readiness check.
  catalog->revalidations.push_back(Answer<std::optional<ServerModel>>::of(frankfurt, 2s));
  startController();
  connectTo(frankfurt);
  container->dispose();
  loop.advance(10s);
  EXPECT_EQ(facade->availabilityCalls, 0);
  EXPECT_TRUE(facade->requests.empty());
}

TEST_F(ConnectionTest, DisposalWhileConnectedSendsNothing) {
  startController();
  connectVerified(frankfurt);
  // The test's own handle is released before the container, so nothing in the test still refers to
  // the controller during teardown.
  vpn.reset();
  container.reset();
  // Two minutes give the session timers ample time to act if any had outlived the controller; the
  // counts below show that none did.
  loop.advance(120s);
  EXPECT_TRUE(facade->disposed);
  EXPECT_EQ(facade->disconnectCalls, 0);
  EXPECT_TRUE(facade->timeoutEpochs.empty());
  EXPECT_EQ(facade->requests.size(), 1u);
}

// ---- switch ----

DesktopVpnStatusSnapshot onLocation(const std::string& server, std::int64_t id,
                                    std::chrono::seconds uptime) {
  DesktopVpnStatusSnapshot s;
  s.state = DesktopVpnTunnelState::connected;
  s.server = server;
  s.serverId = id;
  s.uptime = uptime;
  return s;
}

// ----------------------------------------------------------------------------------

class SwitchTest : public ConnectionTest {
 protected:
  // Every test in this fixture begins with a verified Frankfurt session that has run for ten
  // seconds.
  void SetUp() override { connectedForTenSeconds(); }
  void connectedForTenSeconds() {
    startController();
    connectVerified(frankfurt);
    loop.advance(10s);
    // The service's uptime is set far from the controller's own ten seconds, so a duration of 600
    // s can only have come from the service status.
    facade->model.uptime = 600s;
  }
};

TEST_F(SwitchTest, VerifiedSwitchSkipsReadinessAndRevalidation) {
  const int availability = facade->availabilityCalls;
  connectTo(paris);
  ASSERT_EQ(facade->requests.size(), 2u);
  EXPECT_TRUE(facade->requests[1].isSwitch);
  EXPECT_EQ(facade->requests[1].countryCode, "FR");
  EXPECT_EQ(facade->availabilityCalls, availability);
  // The one revalidation belongs to the original Frankfurt connect; the switch goes straight to
  // the command.
  EXPECT_EQ(catalog->revalidateCalls, 1);
  EXPECT_EQ(state().status, VpnStatus::connecting);
  loop.advance(1s);
  EXPECT_EQ(state().status, VpnStatus::connected);
  EXPECT_EQ(state().currentServer->id, "2");
  EXPECT_EQ(state().exitIp, "198.51.100.2");
  EXPECT_EQ(state().sessionDuration, 10s) << "kept until the new session's clock ticks";
  loop.advance(1s);
  EXPECT_EQ(state().sessionDuration, 1s);
  EXPECT_EQ(prefs->getString("lastServerId"), "2");
}

TEST_F(SwitchTest, ConnectedForAnotherAddressIsIgnoredUntilTheWaitEnds) {
  facade->answerConnects = false;
  connectTo(paris);
  facade->emitConnected("10.9.9.9", "203.0.113.1", "epoch-x");
  settle();
  EXPECT_EQ(state().status, VpnStatus::connecting);
  loop.advance(125s);
  // The service never moved: the old session is shown again, with the message for one tick.
  EXPECT_EQ(state().status, VpnStatus::connected);
  EXPECT_EQ(state().currentServer->id, "1");
  EXPECT_EQ(state().connectError, messages::kSwitchUnconfirmed);
  EXPECT_EQ(state().sessionDuration, 600s);
  EXPECT_TRUE(vpn->hasSessionSubscription());
  // The tick copies the record with a new duration, 600 s plus one, and that copy drops the
  // message by the rule tested at the top.
  loop.advance(1s);
  EXPECT_EQ(state().sessionDuration, 601s);
  EXPECT_FALSE(state().connectError);
}

TEST_F(SwitchTest, ConnectedEventIsNotEnoughWithoutTheStatus) {
  struct Case {
    const char* name;
    DesktopVpnStatusSnapshot status;
    VpnStatus expected;
    std::string message;
    std::string server;
  };
  // After the event the status must agree on both address and id. The first status matches the old
  // server, so that session is restored. The second has the Paris address but id 99 instead of 2,
  // so neither session can be confirmed.
  const std::vector<Case> cases = {
      {"status still on the old location", onLocation("10.0.0.1", 1, 600s), VpnStatus::connected,
       messages::kSwitchUnconfirmed, "1"},
      {"status on the new address with another id", onLocation("10.0.0.2", 99, 5s),
       VpnStatus::unverified,
       std::string(messages::kSwitchUnconfirmed) + messages::kConfirmRestoration, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture has already started a controller, and the previous pass left another. It is torn
    // down before the facade is replaced and a new ten-second session is built.
    container.reset();
    published.clear();
    freshFacade();
    connectedForTenSeconds();
    facade->answerConnects = false;
    connectTo(paris);
    facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(c.status));
    facade->emitConnected("10.0.0.2", "203.0.113.2", "epoch-2");
    settle();
    EXPECT_EQ(state().status, c.expected);
    EXPECT_EQ(state().connectError, c.message);
    EXPECT_EQ(state().currentServer->id, c.server);
    // Without a confirmed session, the details of the old one are withdrawn: protections, exit
    // address, event subscription and timers.
    if (c.expected == VpnStatus::unverified) {
      EXPECT_FALSE(state().activeKillSwitch);
      EXPECT_EQ(state().exitIp, "—");
      EXPECT_FALSE(vpn->hasSessionSubscription());
      EXPECT_EQ(vpn->armedSessionTimers(), 0u);
    }
  }
}

TEST_F(SwitchTest, FailedSwitchToDisconnectedWithProtectionBlocksTheNetwork) {
  facade->deliveries.push_back(Answer<Done>::fails());
  // One scripted status is enough here, where a fresh connect needs two: a switch does not read
  // the status before its command, so this answers the read after the failure.
  facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(
      DesktopVpnStatusSnapshot{DesktopVpnTunnelState::disconnected, {}, {}, true}));
  connectTo(paris);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_TRUE(state().networkBlocked);
  EXPECT_EQ(state().connectError, messages::kSwitchUnconfirmed);
  EXPECT_FALSE(logs.contains("[VPN] Service connect failed")) << "that line is a fresh connect's";

  // Although the status is disconnected, the held traffic blocks both connecting and selecting.
  // The request count stays at two: the original connect and the failed switch.
  connectTo(tokyo);
  EXPECT_EQ(state().connectError, messages::kRestoreAccessFirst);
  EXPECT_EQ(facade->requests.size(), 2u);
  vpn->selectServer(tokyo);
  EXPECT_EQ(state().connectError, messages::kDisconnectBeforeChanging);
}

TEST_F(SwitchTest, FailedSwitchWithoutStatusIsUnverified) {
  facade->deliveries.push_back(Answer<Done>::fails());
  // The status read fails too, so nothing tells whether the old session survived. Nothing reports
  // held traffic either, so the network is not shown as blocked.
  facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::fails());
  connectTo(paris);
  EXPECT_EQ(state().status, VpnStatus::unverified);
  EXPECT_FALSE(state().networkBlocked);
  EXPECT_EQ(state().connectError,
            std::string(messages::kSwitchUnconfirmed) + messages::kConfirmRestoration);
}

// ---- default location ------------------------------------------------------------------------

TEST_F(ConnectionTest, DefaultLocationIsTheLastUsedElseTheFastestElseTheFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> lastId;
    std::vector<ServerModel> servers;
    std::string expected;
  };
  // A ping of 0 or -1 counts as not measured. From 80, 35 and -1 the choice is server 2 at 35;
  // from -1 and 0 there is nothing to compare, so the first entry is taken. A remembered id that
  // is missing from the catalog falls back to the same ranking.
  const std::vector<Case> cases = {
      {"last used", "3", {frankfurt, paris, tokyo}, "3"},
      {"fastest measured",
       std::nullopt,
       {location("1", "A", 80), location("2", "B", 35), location("3", "C", -1)},
       "2"},
      {"last used not eligible", "9", {location("1", "A", 80), location("2", "B", 35)}, "2"},
      {"none measured", std::nullopt, {location("1", "A", -1), location("2", "B", 0)}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass stores its choice as the last server, so a shared store would turn the next case
    // into a last-used one.
    prefs = std::make_shared<platform::MemoryPreferencesStore>();
    if (c.lastId) prefs->preset("lastServerId", *c.lastId);
    catalog->servers = c.servers;
    startController();
    (void)vpn->chooseDefaultLocation();
    settle();
    ASSERT_TRUE(state().currentServer);
    EXPECT_EQ(state().currentServer->id, c.expected);
    EXPECT_EQ(prefs->getString("lastServerId"), c.expected);
    container.reset();
  }
}

TEST_F(ConnectionTest, DefaultLocationIsChosenOnceUnlessTheCatalogWasEmpty) {
  startController();
  // The catalog empties while the last location is read: nothing is chosen, a later call may.
  (void)vpn->chooseDefaultLocation();
  // The call above has started but not finished, so the catalog is empty when the choice is made.
  // This shows that the servers are looked at after the stored id is read, not before.
  catalog->servers.clear();
  settle();
  EXPECT_FALSE(state().currentServer);

  // A call that found nothing must not use up the single choice, so this second call still picks
  // Paris.
  catalog->servers = {paris};
  (void)vpn->chooseDefaultLocation();
  settle();
  ASSERT_TRUE(state().currentServer);
  EXPECT_EQ(state().currentServer->id, "2");
}

}  // namespace
}  // namespace quillmere::connection::testing
