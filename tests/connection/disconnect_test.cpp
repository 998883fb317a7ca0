// Disconnect, reconciliation and recovery.
#include <gtest/gtest.h>

#include "connection_fakes.h"

namespace quillmere::connection::testing {
namespace {

using Snapshot = std::optional<DesktopVpnStatusSnapshot>;

// Each test drives the controller on a virtual clock: answers are queued on the fake facade, a
// flow is started, then settle() or loop.advance() lets it run. Nothing is awaited, so a test can
// look at the state halfway through a flow.
class DisconnectTest : public ConnectionTest {
 protected:
  // Also called by hand in the table tests, after freshFacade(), so that every case gets these
  // totals and a new controller.
  void SetUp() override {
    // The first reading serves as the session's baseline, so the download shown later is 3'000'000
    // - 1'000'000 = 2'000'000 bytes.
    facade->telemetryTotals = {{1'000'000, 1'000}, {3'000'000, 2'000}};
    startController();
  }
};

TEST_F(DisconnectTest, ConfirmedDisconnectKeepsTheLastSessionsFigures) {
  connectVerified(frankfurt);
  loop.advance(10s);
  ASSERT_EQ(state().sessionDownloadedBytes, 2'000'000);
  ASSERT_EQ(state().livePingMs, 40);

  // Both calls are made before the loop runs, so the second finds the first still in flight and
  // must join it.
  auto first = vpn->disconnect();
  auto second = vpn->disconnect();
  settle();
  EXPECT_EQ(state().status, VpnStatus::disconnecting);
  EXPECT_EQ(facade->disconnectCalls, 1) << "concurrent callers share one DISCONNECT";
  // Timers and the subscription are gone while the answer is still pending, so no late tick or
  // event can alter the figures being kept.
  EXPECT_EQ(vpn->armedSessionTimers(), 0u);
  EXPECT_FALSE(vpn->hasSessionSubscription());
  EXPECT_FALSE(first.isCompleted());

  loop.advance(1s);
  EXPECT_TRUE(first.isCompleted());
  EXPECT_TRUE(second.isCompleted());
  EXPECT_FALSE(vpn->disconnectInFlight());
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().connectError);
  // Live readings go back to their placeholders: a dash, zeros, a flat series of 40 points, and -1
  // where 0 could be taken for a real value.
  EXPECT_EQ(state().exitIp, "—");
  EXPECT_EQ(state().downloadMbps, 0.0);
  EXPECT_EQ(state().downSeries, std::vector<double>(40, 0.0));
  EXPECT_EQ(state().hopCount, -1);
  EXPECT_EQ(state().jitter, -1.0);
  EXPECT_FALSE(state().activeKillSwitch);
  EXPECT_FALSE(state().activeDnsProtection);
  // What the screens still show of the last session:
  EXPECT_EQ(state().currentServer->id, "1");
  EXPECT_EQ(state().sessionDuration, 10s);
  EXPECT_EQ(state().sessionDownloadedBytes, 2'000'000);
  EXPECT_EQ(state().livePingMs, 40);
  // Nothing may stay armed once the disconnect is over, including any timeout that guarded it.
  EXPECT_EQ(loop.pendingTimerCount(), 0u);

  (void)vpn->disconnect();  // a later call sends again
  settle();
  EXPECT_EQ(facade->disconnectCalls, 2);
}

TEST_F(DisconnectTest, UnconfirmedDisconnectRequiresRecovery) {
  struct Case {
    const char* name;
    Answer<Done> disconnect;
    // What the service reports when asked after the disconnect; nullopt means it gave no status.
    Snapshot after;
    bool blockedBefore;
  };
  const DesktopVpnStatusSnapshot stillHeld{DesktopVpnTunnelState::disconnected, {}, {}, true};
  const DesktopVpnStatusSnapshot stillUp{DesktopVpnTunnelState::connected, "10.0.0.1", 1, false};
  // A confirmation counts only if the status then shows neither tunnel nor protection. The last
  // case is the reverse: the status is clean, but without a confirmation that is not enough.
  const std::vector<Case> cases = {
      {"confirmed but protection still active", Answer<Done>::of(Done{}), stillHeld, false},
      {"confirmed but the tunnel still up", Answer<Done>::of(Done{}), stillUp, false},
      {"confirmed but no status", Answer<Done>::of(Done{}), std::nullopt, false},
      {"not confirmed in 70 s", Answer<Done>::fails(70s), DesktopVpnStatusSnapshot{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The controller is destroyed before the facade it uses is replaced.
    container.reset();
    freshFacade();
    SetUp();
    if (c.blockedBefore) {
      // A failed switch left the network blocked.
      connectVerified(frankfurt);
      // Queued after connectVerified(), so that the switch to paris meets the failure and not the
      // first connect.
      facade->deliveries.push_back(Answer<Done>::fails());
      facade->statuses.push_back(Answer<Snapshot>::of(stillHeld));
      connectTo(paris);
      ASSERT_TRUE(state().networkBlocked);
    } else {
      connectVerified(frankfurt);
    }
    facade->disconnects.push_back(c.disconnect);
    facade->statuses.push_back(Answer<Snapshot>::of(c.after));
    auto done = vpn->disconnect();
    // Matches the slowest case, whose failure arrives only after 70 s.
    loop.advance(70s);
    EXPECT_TRUE(done.isCompleted());
    // Callers learn nothing of the failure from the result itself; they have to read the status
    // and connectError.
    EXPECT_FALSE(done.hasError()) << "disconnect completes whichever way it ended";
    EXPECT_EQ(state().status, VpnStatus::unverified);
    EXPECT_EQ(state().connectError, messages::kDisconnectUnconfirmed);
    // In the first case the status reports protection on, yet the flag stays false; in the last it
    // reports protection off, yet the flag stays true.
    EXPECT_EQ(state().networkBlocked, c.blockedBefore) << "left as it was";
    EXPECT_FALSE(state().activeKillSwitch);
    EXPECT_FALSE(state().activeDnsProtection);
    EXPECT_FALSE(vpn->disconnectInFlight());
  }
}

TEST_F(DisconnectTest, RecoveryEndsOnlyByAConfirmedDisconnect) {
  // The service already holds a tunnel this controller did not start, which reconciliation turns
  // into a state that needs recovery.
  facade->setConnected("1", true);
  (void)vpn->reconcileServiceState();
  settle();
  ASSERT_TRUE(state().recoveryRequired());
  connectTo(paris);
  EXPECT_TRUE(facade->requests.empty());

  (void)vpn->disconnect();
  loop.advance(1s);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().networkBlocked);
  connectTo(paris);
  // One request, not two: the connect refused during recovery was dropped, not kept for later.
  EXPECT_EQ(facade->requests.size(), 1u);
}

TEST_F(DisconnectTest, ReconciliationReadsTheServiceState) {
  struct Case {
    const char* name;
    Answer<Snapshot> status;
    VpnStatus expected;
    // Follows the protection flag of the status; with no status to read it stays false, as in a
    // fresh controller.
    bool blocked;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"clean", Answer<Snapshot>::of(DesktopVpnStatusSnapshot{}), VpnStatus::disconnected, false,
       std::nullopt},
      {"a session from an earlier run",
       Answer<Snapshot>::of(
           DesktopVpnStatusSnapshot{DesktopVpnTunnelState::connected, "10.0.0.2", 2, true}),
       VpnStatus::unverified, true, messages::kVerifyRestoration},
      {"disconnected with protection",
       Answer<Snapshot>::of(
           DesktopVpnStatusSnapshot{DesktopVpnTunnelState::disconnected, {}, {}, true}),
       VpnStatus::unverified, true, messages::kVerifyRestoration},
      {"no status", Answer<Snapshot>::of(std::nullopt), VpnStatus::unverified, false,
       messages::kVerifyRestoration},
      {"status fails", Answer<Snapshot>::fails(), VpnStatus::unverified, false,
       messages::kVerifyRestoration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container.reset();
    freshFacade();
    SetUp();
    facade->statuses.push_back(c.status);
    (void)vpn->reconcileServiceState();
    settle();
    EXPECT_EQ(state().status, c.expected);
    EXPECT_EQ(state().networkBlocked, c.blocked);
    EXPECT_EQ(state().connectError, c.message);
  }
}

TEST_F(DisconnectTest, ReconciliationGivesWayToNewerWork) {
  const DesktopVpnStatusSnapshot up{DesktopVpnTunnelState::connected, "10.0.0.2", 2, false};
  // An older reconciliation answers last: the newer one's outcome stands.
  facade->statuses.push_back(Answer<Snapshot>::of(up, 5s));
  // The first call gets the 5 s answer and the second the 1 s one, so the clean result lands at 1
  // s and the stale "connected" at 5 s must be ignored.
  facade->statuses.push_back(Answer<Snapshot>::of(DesktopVpnStatusSnapshot{}, 1s));
  (void)vpn->reconcileServiceState();
  (void)vpn->reconcileServiceState();
  loop.advance(10s);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().connectError);

  // A connect begun while a reconciliation waits wins.
  facade->statuses.push_back(Answer<Snapshot>::of(up, 5s));
  (void)vpn->reconcileServiceState();
  connectTo(frankfurt);
  loop.advance(1s);
  ASSERT_EQ(state().status, VpnStatus::connected);
  // Brings the time since the reconciliation began to at least 6 s, past its 5 s answer, which
  // must not turn the new session unverified.
  loop.advance(5s);
  EXPECT_EQ(state().status, VpnStatus::connected);

  // No reconciliation while connected, connecting or disconnecting.
  const int reads = facade->statusCalls;
  (void)vpn->reconcileServiceState();
  // A disconnect that never answers holds the state at disconnecting for the next call, and never
  // gets as far as a status read of its own that would upset the count.
  facade->disconnects.push_back(Answer<Done>::hangs());
  (void)vpn->disconnect();
  (void)vpn->reconcileServiceState();
  settle();
  EXPECT_EQ(facade->statusCalls, reads);
}

TEST_F(DisconnectTest, DisconnectWhileReconcilingWins) {
  facade->statuses.push_back(Answer<Snapshot>::of(
      DesktopVpnStatusSnapshot{DesktopVpnTunnelState::connected, "10.0.0.2", 2, false}, 5s));
  (void)vpn->reconcileServiceState();
  (void)vpn->disconnect();
  // Long enough for the disconnect to finish and for the reconciliation's "connected" answer to
  // arrive at 5 s, after it.
  loop.advance(10s);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().connectError);
}

// Another program (the command-line client) drives the same service while this window is open.
TEST_F(DisconnectTest, ATunnelAnotherProgramMadeIsShownUnverifiedNeverTakenOver) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktopVpnService&)> event;
    // Whether the event makes the controller read the service's status.
    bool reconciles;
  };
  const std::vector<Case> cases = {
      {"connecting", [](FakeDesktopVpnService& f) { f.emitConnecting(); }, true},
      {"connected",
       [](FakeDesktopVpnService& f) { f.emitConnected("10.0.0.2", "198.51.100.2", "epoch-9"); },
       true},
      {"error with protection on",
       [](FakeDesktopVpnService& f) { f.emitError("Engine failed", true); }, true},
      {"error with protection off",
       [](FakeDesktopVpnService& f) { f.emitError("Engine failed", false); }, false},
      {"disconnected", [](FakeDesktopVpnService& f) { f.emitDisconnected("user_request"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container.reset();
    freshFacade();
    SetUp();
    vpn->watchService();
    // Set for every case, so in the two that expect no reconciliation a stray read would find a
    // tunnel and show up as unverified.
    facade->setConnected("2", true);
    c.event(*facade);
    settle();
    if (c.reconciles) {
      EXPECT_EQ(facade->statusCalls, 1);
      EXPECT_EQ(state().status, VpnStatus::unverified);
      EXPECT_EQ(state().connectError, messages::kVerifyRestoration);
      // The flag comes from the status read, not the event: emitConnecting() carries no protection
      // value, yet the result is the same.
      EXPECT_TRUE(state().networkBlocked) << "follows the service's protection";
      EXPECT_EQ(state().exitIp, "—");
    } else {
      EXPECT_EQ(facade->statusCalls, 0);
      EXPECT_EQ(state().status, VpnStatus::disconnected);
      EXPECT_FALSE(state().connectError);
    }
    // Watching only reads: no connect request or DISCONNECT goes out on account of another
    // program's tunnel.
    EXPECT_TRUE(facade->requests.empty());
    EXPECT_EQ(facade->disconnectCalls, 0);
  }

  // That program disconnects: the reconciliation it leads to finds the service clean.
  facade->emitConnected("10.0.0.2", "198.51.100.2", "epoch-9");
  settle();
  ASSERT_EQ(state().status, VpnStatus::unverified);
  const int reads = facade->statusCalls;
  // Made clean before the closed pipe is reported, so that a read at that point would wrongly
  // clear the unverified state and be noticed.
  facade->model = DesktopVpnStatusSnapshot{};
  facade->emitDisconnected("pipe_closed");
  settle();
  EXPECT_EQ(facade->statusCalls, reads) << "a closed pipe tells nothing of the tunnel";
  EXPECT_EQ(state().status, VpnStatus::unverified);
  // The same event led to no read in the table above, where the state was disconnected; from
  // unverified it does, and this is how the warning clears.
  facade->emitDisconnected("user_request");
  settle();
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().connectError);
  EXPECT_FALSE(state().networkBlocked);
}

TEST_F(DisconnectTest, ServiceEventsDuringThisWindowsOwnFlowsChangeNothingMore) {
  vpn->watchService();
  // A connect of this window: its own CONNECTING and CONNECTED lead to no reconciliation.
  connectVerified(frankfurt);
  // Taken as a baseline because the connect may read the status itself.
  const int afterConnect = facade->statusCalls;
  EXPECT_EQ(state().connectError, std::nullopt);
  // A disconnect of this window: its DISCONNECTED event neither.
  (void)vpn->disconnect();
  settle();
  // A stray CONNECTING in the middle of the disconnect must neither change the status nor start a
  // reconciliation.
  facade->emitConnecting();
  settle();
  EXPECT_EQ(state().status, VpnStatus::disconnecting);
  loop.advance(facade->disconnectLatency);
  EXPECT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_FALSE(state().connectError);
  EXPECT_EQ(facade->statusCalls, afterConnect + 1) << "only the disconnect's own status read";
  // Disposal ends the watch.
  container.reset();
  // The facade outlives the controller here, so a listener left behind could be called after its
  // owner is gone.
  EXPECT_FALSE(facade->hasListener());
}

}  // namespace
}  // namespace quillmere::connection::testing
