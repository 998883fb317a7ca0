// The live session of a verified tunnel: clock, traffic, probes, hop count, time-out, events.
#include <gtest/gtest.h>

#include "connection_fakes.h"

namespace quillmere::connection::testing {
namespace {

// Runs a verified session in virtual time and checks what its timers, probes and service events
// put in the state. Tests script the facade and the settings, call connected(), then advance the
// loop to the moment a sample, probe or time-out falls due. Events that end the session must
// disarm its timers and its subscription while its last figures stay in the state. Such an end
// also starts a reconciliation, whose status answer decides whether recovery goes on.
class LiveSessionTest : public ConnectionTest {
 protected:
  void SetUp() override {
    // Unchanging totals keep the traffic figures at zero in tests that script none.
    facade->telemetryTotals = {DesktopVpnTelemetry{}};
    facade->defaultPing = std::nullopt;  // probes chosen per test
  }
  // Connected at t = 1 s; the session's timers count from there.
  void connected() {
    // The tests that change settings do so before calling this, because the controller starts here
    // and the connect arms the session's timers.
    startController();
    connectVerified(frankfurt);
  }
};

TEST_F(LiveSessionTest, ClockTicksEverySecondAndClearsTheMessage) {
  connected();
  loop.advance(3s);
  EXPECT_EQ(state().sessionDuration, 3s);
  vpn->selectServer(paris);  // refused: leaves a message while connected
  EXPECT_TRUE(state().connectError);
  // The fourth tick does both things, moving the clock from 3 s to 4 s and dropping the message,
  // so a refusal shows for one second at most.
  loop.advance(1s);
  EXPECT_FALSE(state().connectError);
  EXPECT_EQ(state().sessionDuration, 4s);
}

TEST_F(LiveSessionTest, TrafficRatesFromRisingAndFallingTotals) {
  // One sample per second from t = 2 s.
  facade->telemetryTotals = {
      {1'000'000, 400'000},  // first sample: rates 0, byte baseline taken
      {2'250'000, 650'000},  // +1,250,000 received in one second: 10 Mbps; +250,000 sent: 2 Mbps
      {2'500'000, 650'000},  // +250,000: 2 Mbps
      {300'000, 100'000},    // an adapter reset: totals fell
      {1'550'000, 350'000},  // rising again, still below the baseline for the session totals
      {2'000'000, 500'000},
  };
  connected();
  struct Row {
    double down, up;
    std::int64_t received, sent;
  };
  // A rate is the bytes since the previous sample times eight over the seconds between. Fifth row:
  // 1,550,000 − 300,000 = 1,250,000 bytes, so 10 Mbps, while the session total is 1,550,000 −
  // 1,000,000 = 550,000; sent is 350,000, below its baseline of 400,000, and shows 0. Last row:
  // 450,000 bytes give 3.6 Mbps and 150,000 give 1.2.
  const std::vector<Row> expected = {
      {0, 0, 0, 0}, {10, 2, 1'250'000, 250'000}, {2, 0, 1'500'000, 250'000},
      {0, 0, 0, 0}, {10, 2, 550'000, 0},         {3.6, 1.2, 1'000'000, 100'000},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    loop.advance(1s);
    EXPECT_DOUBLE_EQ(state().downloadMbps, expected[i].down);
    EXPECT_DOUBLE_EQ(state().uploadMbps, expected[i].up);
    EXPECT_EQ(state().sessionDownloadedBytes, expected[i].received);
    EXPECT_EQ(state().sessionUploadedBytes, expected[i].sent);
    // The series has a fixed length with the newest rate at the back, so a sample shifts the
    // others and does not lengthen it.
    ASSERT_EQ(state().downSeries.size(), 40u);
    EXPECT_DOUBLE_EQ(state().downSeries.back(), expected[i].down);
    EXPECT_DOUBLE_EQ(state().upSeries.back(), expected[i].up);
  }
  // After six samples the newest is at index 39, so index 35 holds the second one, 10 Mbps.
  EXPECT_DOUBLE_EQ(state().downSeries[40 - 5], 10.0) << "older rates move towards the front";
}

TEST_F(LiveSessionTest, SentTotalThatFellGivesNoNegativeRate) {
  // The directions are judged apart: 1,000,000 bytes more received is 8 Mbps, while the fall of
  // 800,000 in the sent total gives 0 and does not spoil the other rate.
  facade->telemetryTotals = {{1'000'000, 900'000}, {2'000'000, 100'000}};
  connected();
  loop.advance(2s);
  EXPECT_DOUBLE_EQ(state().downloadMbps, 8.0);
  EXPECT_DOUBLE_EQ(state().uploadMbps, 0.0);
}

TEST_F(LiveSessionTest, SlowSamplesDoNotPileUpAndRatesUseTheRealInterval) {
  facade->telemetryAnswers = {
      Answer<DesktopVpnTelemetry>::of({1'000'000, 0}, 2500ms),
      Answer<DesktopVpnTelemetry>::of({3'500'000, 0}, 500ms),
  };
  connected();
  loop.advance(1s);  // t = 2 s: the first sample starts and takes 2.5 s
  EXPECT_EQ(facade->telemetryCalls, 1);
  loop.advance(2s);
  EXPECT_EQ(facade->telemetryCalls, 1) << "ticks are skipped while a sample is in flight";
  loop.advance(1s);  // t = 5 s: the first sample ended at 4.5 s; the next starts now
  EXPECT_EQ(facade->telemetryCalls, 2);
  // Reaches t = 5.5 s, when the second result arrives. Dividing by the 3 s between the two starts
  // would give about 6.7 Mbps instead.
  loop.advance(500ms);
  // 2,500,000 bytes over the 1.0 s between the two samples' results (4.5 s and 5.5 s).
  EXPECT_DOUBLE_EQ(state().downloadMbps, 20.0);
}

TEST_F(LiveSessionTest, SampleEndingAfterTheTunnelDroppedChangesNothing) {
  facade->telemetryAnswers = {Answer<DesktopVpnTelemetry>::of({5'000'000, 0}, 2s)};
  connected();
  // The sample starts at t = 2 s and is due at 4 s, so the drop on the next line finds it in
  // flight.
  loop.advance(1s);
  facade->emitDisconnected("engine_exit");
  settle();
  // Counted after settling, so the states published by the drop itself are not mistaken for an
  // effect of the late sample.
  const std::size_t before = published.size();
  loop.advance(3s);
  EXPECT_EQ(published.size(), before);
  EXPECT_EQ(state().sessionDownloadedBytes, 0);
}

TEST_F(LiveSessionTest, ProbesGiveRoundTripJitterAndLoss) {
  // First probe at 3 s after the start, then every 30 s.
  facade->pings = {40, 42, 41, 45, 43, std::nullopt, 44, 44, 44, 44, 44};
  connected();
  loop.advance(3s);
  EXPECT_EQ(state().livePingMs, 40);
  // Jitter needs the difference between two answers, and there is only one so far.
  EXPECT_EQ(state().jitter, -1.0) << "the first probe leaves the jitter unmeasured";
  EXPECT_EQ(state().packetLoss, 0.0);
  EXPECT_EQ(facade->pingHosts.front(), "10.0.0.1");

  loop.advance(27s + 90s);  // periodic probes at 30, 60, 90 and 120 s
  EXPECT_EQ(state().livePingMs, 43);
  // The mean of the absolute differences between neighbouring answers 40, 42, 41, 45, 43: five
  // probes give four terms.
  EXPECT_DOUBLE_EQ(state().jitter, 2.25);  // (2 + 1 + 4 + 2) / 4

  loop.advance(30s);  // unanswered: the last figure stays
  EXPECT_EQ(state().livePingMs, 43);
  // One failure among six results. An unanswered probe counts for the loss but gives no round
  // trip.
  EXPECT_NEAR(state().packetLoss, 100.0 / 6, 1e-9);

  loop.advance(150s);  // five more answered probes: ten results kept, one of them failed
  // Eleven probes have run by 300 s; the oldest has left the window of ten, and the failed one is
  // still in it.
  EXPECT_DOUBLE_EQ(state().packetLoss, 10.0);
  EXPECT_EQ(state().livePingMs, 44);
}

TEST_F(LiveSessionTest, FailedFirstProbeKeepsThePingAndCountsTheLoss) {
  facade->pings = {std::nullopt};
  connected();
  loop.advance(3s);
  EXPECT_FALSE(state().livePingMs);
  // One result and one failure make 100 percent, even before there is a ping to show.
  EXPECT_DOUBLE_EQ(state().packetLoss, 100.0);
}

TEST_F(LiveSessionTest, HopCountIsMeasuredOncePerSession) {
  connected();
  loop.advance(5s);
  EXPECT_EQ(state().hopCount, 7);
  EXPECT_TRUE(logs.contains("[VPN] tracert -d -h 15 -w 1000 10.0.0.1"));
  EXPECT_TRUE(logs.contains("[VPN] Traceroute complete: 7 hops to 10.0.0.1"));
  loop.advance(120s);
  // The periodic probes ran several times in these two minutes; the hop count did not.
  EXPECT_EQ(facade->hopHosts.size(), 1u);
}

TEST_F(LiveSessionTest, HopCountThatFailsOrFindsNothingChangesNothing) {
  facade->hopAnswers = {Answer<std::optional<int>>::fails()};
  connected();
  loop.advance(5s);
  // A failed trace leaves the value at not measured and shows up in the log alone.
  EXPECT_EQ(state().hopCount, -1);
  EXPECT_TRUE(logs.contains("[VPN] tracert error: Scripted failure"));
}

TEST_F(LiveSessionTest, SessionTimeoutIsArmedOnlyWithALimitAndAnEpoch) {
  struct Case {
    const char* name;
    std::int64_t minutes;
    // Whether the connected event carries an epoch. The time-out is sent with it, so without one
    // there is nothing to arm.
    bool epoch;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"limit and epoch", 2, true, true},
      {"no limit", 0, true, false},
      {"no epoch", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshFacade();
    settings.idleTimeoutMinutes = c.minutes;
    // The facade must not announce the tunnel itself here, because the test sends the connected
    // event by hand to choose its epoch.
    facade->answerConnects = false;
    startController();
    connectTo(frankfurt);
    // The model is set before the event goes out, so that a status read prompted by the event
    // agrees with it.
    facade->setConnected("1");
    facade->emitConnected("10.0.0.1", "198.51.100.1",
                          c.epoch ? std::optional<std::string>("e-7") : std::nullopt);
    settle();
    ASSERT_EQ(state().status, VpnStatus::connected);
    // One millisecond short of the limit nothing may have been sent; the next millisecond
    // completes the two minutes.
    loop.advance(2min - 1ms);
    EXPECT_TRUE(facade->timeoutEpochs.empty());
    loop.advance(1ms);
    EXPECT_EQ(facade->timeoutEpochs,
              c.sent ? std::vector<std::string>{"e-7"} : std::vector<std::string>{});
    container.reset();
  }
}

TEST_F(LiveSessionTest, ServiceReconnectChangesTheEpochAndDisarmsTheTimeout) {
  settings.idleTimeoutMinutes = 1;
  connected();
  loop.advance(10s);
  facade->emitConnecting();
  settle();
  EXPECT_EQ(state().status, VpnStatus::connecting);
  EXPECT_EQ(state().exitIp, "—");
  loop.advance(2s);
  EXPECT_EQ(state().sessionDuration, 12s) << "the clock runs while the service reconnects";
  facade->emitConnected("10.0.0.1", "198.51.100.77", "epoch-new");
  settle();
  EXPECT_EQ(state().status, VpnStatus::connected);
  EXPECT_EQ(state().exitIp, "198.51.100.77");
  // This is 72 s into the session, so the time-out armed at the first connect has fallen due at 60
  // s and found "epoch-new" in place of its own epoch. A full minute has also passed since the
  // reconnect, again with nothing sent.
  loop.advance(60s);
  EXPECT_TRUE(facade->timeoutEpochs.empty()) << "the armed time-out finds another epoch";
}

TEST_F(LiveSessionTest, UndeliveredTimeoutIsOnlyADiagnostic) {
  settings.idleTimeoutMinutes = 1;
  facade->timeouts = {Answer<Done>::fails()};
  connected();
  loop.advance(60s);
  EXPECT_EQ(facade->timeoutEpochs, std::vector<std::string>{"epoch-1"});
  EXPECT_TRUE(logs.contains("[VPN] Session timeout could not be delivered"));
  // The controller does not end the session by itself when the limit is reached; the service's
  // disconnected event does that.
  EXPECT_EQ(state().status, VpnStatus::connected);
}

TEST_F(LiveSessionTest, DropsAndErrorsEndTheSessionInRecovery) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktopVpnService&)> event;
    bool alerts;
    bool balloon;
    bool blocked;
    std::string message;
    // In these cases the event's text follows its name in the log where alerts are on, and is left
    // out where they are off.
    std::string diagnostic;
  };
  const std::vector<Case> cases = {
      {"drop", [](FakeDesktopVpnService& f) { f.emitDisconnected("engine_exit"); }, true, true,
       false, messages::kTunnelDropped,
       "[VPN] Service event: DesktopVpnDisconnected — VPN tunnel dropped unexpectedly."},
      {"drop without a reason", [](FakeDesktopVpnService& f) { f.emitDisconnected({}); }, false,
       false, false, messages::kTunnelDropped, "[VPN] Service event: DesktopVpnDisconnected"},
      {"error holding traffic",
       [](FakeDesktopVpnService& f) { f.emitError("Engine failed", true); }, true, true, true,
       "Engine failed", "[VPN] Service event: DesktopVpnError — Engine failed"},
      {"error, alerts off", [](FakeDesktopVpnService& f) { f.emitError("Engine failed", false); },
       false, false, false, "Engine failed", "[VPN] Service event: DesktopVpnError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshFacade();
    // SetUp() leaves probes unanswered; here a last ping must exist to show that it survives the
    // drop.
    facade->defaultPing = 40;
    settings.disconnectAlerts = c.alerts;
    notifier = std::make_shared<platform::FakeNotifier>();
    // A line left by an earlier case could otherwise satisfy the search for this one's diagnostic.
    logs.clear();
    connected();
    loop.advance(10s);
    // Makes sure the hop count was measured, so that the −1 below is a reset and not a value that
    // never changed.
    ASSERT_EQ(state().hopCount, 7);
    // The service still reports the tunnel (or its protection), so reconciliation keeps recovery.
    facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(
        DesktopVpnStatusSnapshot{DesktopVpnTunnelState::error, {}, {}, c.blocked}, 1s));
    // The event starts a reconciliation at once, so its status had to be queued first. Its delay
    // of 1 s leaves time to check the state between the two.
    c.event(*facade);
    settle();
    EXPECT_EQ(state().status, VpnStatus::unverified);
    EXPECT_EQ(state().connectError, c.message);
    EXPECT_EQ(state().networkBlocked, c.blocked);
    EXPECT_EQ(state().exitIp, "—");
    EXPECT_EQ(state().hopCount, -1);
    EXPECT_EQ(state().jitter, -1.0);
    EXPECT_EQ(state().downSeries, std::vector<double>(40, 0.0));
    EXPECT_EQ(state().livePingMs, 40) << "the last figures of the session stay";
    EXPECT_EQ(state().sessionDuration, 10s);
    EXPECT_TRUE(state().activeDnsProtection) << "the protections of the session stay shown";
    EXPECT_EQ(notifier->shown().size(), c.balloon ? 1u : 0u);
    if (c.balloon) {
      EXPECT_EQ(notifier->shown()[0].title, "QuillmereVPN");
      EXPECT_EQ(notifier->shown()[0].text, "Your VPN tunnel has disconnected");
    }
    EXPECT_TRUE(logs.contains(c.diagnostic));
    EXPECT_EQ(vpn->armedSessionTimers(), 0u);
    EXPECT_FALSE(vpn->hasSessionSubscription());

    loop.advance(1s);  // the reconciliation's status arrives
    EXPECT_EQ(state().status, VpnStatus::unverified);
    // The message now asks to verify the restoration, replacing the cause shown until the status
    // arrived.
    EXPECT_EQ(state().connectError, messages::kVerifyRestoration);
    EXPECT_EQ(state().networkBlocked, c.blocked);
    loop.advance(60s);
    EXPECT_EQ(state().sessionDuration, 10s) << "nothing of the session runs on";
    container.reset();
  }
}

TEST_F(LiveSessionTest, SessionTimeoutDisconnectIsNotAnAlarm) {
  settings.disconnectAlerts = true;
  connected();
  // Both the model and the queued answer are clean, so the reconciliation can end recovery without
  // a disconnect call.
  facade->model = DesktopVpnStatusSnapshot{};  // the service ended the tunnel cleanly
  facade->statuses.push_back(
      Answer<std::optional<DesktopVpnStatusSnapshot>>::of(DesktopVpnStatusSnapshot{}, 1s));
  facade->emitDisconnected("session_timeout");
  settle();
  // Alerts are on, yet this reason raises none, unlike "engine_exit" in the cases above.
  EXPECT_TRUE(notifier->shown().empty());
  // Even an expected end is unverified until the status confirms it one second later.
  EXPECT_EQ(state().status, VpnStatus::unverified);
  EXPECT_EQ(state().connectError, messages::kSessionTimeoutCheck);
  loop.advance(1s);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().connectError);
  EXPECT_FALSE(state().networkBlocked);
}

TEST_F(LiveSessionTest, EventsOutsideALiveStateChangeNothing) {
  startController();
  facade->setConnected("1");
  (void)vpn->reconcileServiceState();
  settle();
  ASSERT_EQ(state().status, VpnStatus::unverified);
  // Taken once recovery is reached, so that any state published later must come from the events
  // below.
  const std::size_t before = published.size();
  facade->emitConnecting();
  facade->emitConnected("10.0.0.1", "198.51.100.1", "e");
  facade->emitError("Late", true);
  facade->emitMalformed();
  settle();
  EXPECT_EQ(published.size(), before);
  EXPECT_FALSE(facade->hasListener()) << "nothing listens outside a live session";
}

TEST_F(LiveSessionTest, MalformedEventDuringTheSessionIsIgnored) {
  connected();
  facade->emitMalformed();
  facade->emitConnecting();
  settle();
  EXPECT_EQ(state().status, VpnStatus::connecting) << "the stream goes on after a bad event";
}

}  // namespace
}  // namespace quillmere::connection::testing
