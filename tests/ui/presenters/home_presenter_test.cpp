/*
 * Feeds hand-built connection states, catalogs, settings and logs to the home screen's presenter
 * functions and checks the plain values that come back, without creating a widget. Most tests go
 * through the fixture's present(), which adds the fixture's current catalog to the arguments, so a
 * test that needs another catalog assigns it before calling. Decisions taken at a press are
 * checked separately by calling connectTargetNow and pickRecent directly, with the catalog passed
 * in. The layout test needs no fixture and checks column counts and widths on both sides of each
 * breakpoint.
 */
#include "ui/presenters/home_presenter.h"

#include <gtest/gtest.h>

#include <functional>

#include "home_fixtures.h"
#include "time_zone.h"

namespace quillmere::ui {
namespace {

using namespace testing;
using connection::ProtectionStatus;

class HomePresenterTest : public ::testing::Test {
 protected:
  // The number is the latency in milliseconds. The country arguments left out here default to
  // Germany and DE, which the location card test relies on.
  ServerModel berlin = location("1", "Berlin", 80);
  ServerModel paris = location("2", "Paris", 35, "FR", "France");
  ServerModel gone = location("9", "Lisbon", 20, "PT", "Portugal");  // not in the catalog
  // Members are initialised in the order they are declared, so this has to stay below the
  // locations it is built from. It is not const because some tests replace it; GoogleTest makes a
  // new fixture for each test, so the replacement does not carry over.
  catalog::ServersState servers = catalogOf({berlin, paris});

  // Only the connection state is required. The defaults stand for untouched settings, no recent
  // locations and an empty log.
  HomeViewModel present(const VpnState& vpn, const settings::SettingsState& s = {},
                        const std::vector<connection::RecentServer>& recent = {},
                        const std::vector<connection::VpnLogEntry>& log = {}) {
    return presentHome(vpn, s, servers, recent, log);
  }
};

// Rows that meet two conditions at once fix which one wins. Connecting with the network blocked,
// for example, takes its headline and orbit mode from recovery, yet keeps the label "Cancel" that
// belongs to connecting.
TEST_F(HomePresenterTest, PresentationTableFirstMatchingRowWins) {
  struct Row {
    const char* name;
    std::function<VpnState()> state;
    const char* headline;
    OrbitMode mode;
    const char* label;
    HomeAction action;
    const char* subText;
  };
  // Takes the state by value, so each edit is made on a copy that is then returned to the row.
  const auto with = [](VpnState s, std::function<void(VpnState&)> f) {
    f(s);
    return s;
  };
  const std::vector<Row> rows = {
      {"disconnecting, even with a message",
       [&] {
         return with(stateOf(VpnStatus::disconnecting, berlin),
                     [](VpnState& s) { s.connectError = "x"; });
       },
       "Disconnecting…", OrbitMode::disconnecting, "Disconnecting…", HomeAction::none, ""},
      {"unverified", [&] { return stateOf(VpnStatus::unverified, berlin); }, "Recovery required",
       OrbitMode::paused, "Disconnect", HomeAction::disconnect, ""},
      {"connecting with the network blocked",
       [&] {
         return with(stateOf(VpnStatus::connecting, berlin),
                     [](VpnState& s) { s.networkBlocked = true; });
       },
       "Recovery required", OrbitMode::paused, "Cancel", HomeAction::disconnect, ""},
      {"connected with the network blocked",
       [&] {
         return with(stateOf(VpnStatus::connected, berlin),
                     [](VpnState& s) { s.networkBlocked = true; });
       },
       "Recovery required", OrbitMode::paused, "Disconnect", HomeAction::disconnect, ""},
      {"connected", [&] { return stateOf(VpnStatus::connected, berlin); }, "Connected",
       OrbitMode::connected, "Disconnect", HomeAction::disconnect,
       "You’re in stealth mode. Go do your thing."},
      {"connecting", [&] { return stateOf(VpnStatus::connecting, berlin); }, "Connecting…",
       OrbitMode::connecting, "Cancel", HomeAction::disconnect, "Building your encrypted tunnel…"},
      {"failed with an eligible location",
       [&] {
         return with(stateOf(VpnStatus::disconnected, berlin),
                     [](VpnState& s) { s.connectError = "Nope"; });
       },
       "Connection failed", OrbitMode::failed, "Connect", HomeAction::connect, ""},
      {"failed without a location",
       [&] {
         // The label stays "Connect" even though there is nothing to connect to; only the action
         // turns to none. Label and action therefore have to be checked separately.
         return with(stateOf(VpnStatus::disconnected),
                     [](VpnState& s) { s.connectError = "Nope"; });
       },
       "Connection failed", OrbitMode::failed, "Connect", HomeAction::none, ""},
      {"idle with an eligible location", [&] { return stateOf(VpnStatus::disconnected, berlin); },
       "Not connected", OrbitMode::idle, "Connect", HomeAction::connect,
       "One tap. No account. No catch."},
      {"idle with a location the catalog no longer offers",
       [&] { return stateOf(VpnStatus::disconnected, gone); }, "Not connected", OrbitMode::idle,
       "Connect", HomeAction::none, "One tap. No account. No catch."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HomeViewModel vm = present(row.state());
    EXPECT_EQ(vm.connection.headline, row.headline);
    EXPECT_EQ(vm.connection.orbitMode, row.mode);
    EXPECT_EQ(vm.connection.actionLabel, row.label);
    EXPECT_EQ(vm.connection.action, row.action);
    EXPECT_EQ(vm.subText, row.subText);
  }
}

TEST_F(HomePresenterTest, ConnectUsesTheCatalogsPresentEntryNotTheStateCopy) {
  // Same id as the catalog's Berlin but another address and name, so the checks below can tell
  // which of the two copies became the target.
  ServerModel stale = berlin;
  stale.ip = "127.0.0.200";
  stale.city = "Old name";
  const HomeViewModel vm = present(stateOf(VpnStatus::disconnected, stale));
  ASSERT_TRUE(vm.connection.connectTarget.has_value());
  EXPECT_EQ(vm.connection.connectTarget->ip, berlin.ip);
  EXPECT_EQ(vm.connection.connectTarget->city, "Berlin");
}

TEST_F(HomePresenterTest, ThePressTargetIsJudgedAtThePressByTheLiveClock) {
  // A catalog that lapses at 58.5 s, last judged by the tick of 58 s.
  std::chrono::microseconds now = 58s;
  // The clock reads the local variable through a reference, so assigning to it moves the time for
  // the entry and the catalog together, as both share this clock.
  const auto clock = std::make_shared<const catalog::ElapsedClock>([&now] { return now; });
  ServerModel entry = berlin;
  entry.elapsedClock = clock;
  entry.availableUntil = 58500ms;
  catalog::ServersState lapsing = catalogOf({entry});
  lapsing.elapsedClock = clock;
  // Stays at 58 s for the whole test. At 58.7 s the catalog still carries a judgement made before
  // its end at 58.5 s, so only a fresh reading of the clock can refuse the target.
  lapsing.evaluatedAt = 58s;
  lapsing.expiresElapsed = 58500ms;
  const VpnState idle = stateOf(VpnStatus::disconnected, berlin);

  ASSERT_TRUE(connectTargetNow(idle, lapsing).has_value());
  EXPECT_EQ(connectTargetNow(idle, lapsing)->availableUntil, entry.availableUntil);
  now = 58700ms;
  EXPECT_FALSE(connectTargetNow(idle, lapsing)) << "lapsed since the last tick";
  // Turned back to a time when the catalog is valid, so that the refusals below come from the
  // connection state and the missing location, not from the lapse.
  now = 58s;
  EXPECT_FALSE(connectTargetNow(stateOf(VpnStatus::connected, berlin), lapsing))
      << "no connect action is offered";
  EXPECT_FALSE(connectTargetNow(stateOf(VpnStatus::disconnected), lapsing));
}

// The pick needs a latency strictly below the current location's, and a tie gives none. Without a
// current location the lowest measured latency wins.
TEST_F(HomePresenterTest, SmartPickNeedsAStrictlyLowerLatencyAndAnIdleConnection) {
  struct Row {
    const char* name;
    std::vector<ServerModel> catalog;
    std::optional<ServerModel> current;
    VpnStatus status;
    // Empty when no pick is expected.
    std::optional<std::string> pickId;
  };
  const ServerModel at80 = location("1", "Berlin", 80);
  const ServerModel at79 = location("2", "Paris", 79, "FR", "France");
  const ServerModel also80 = location("3", "Madrid", 80, "ES", "Spain");
  // Both -1 and 0 count as not measured. A plain comparison would go wrong with them: 80 is not
  // below -1, yet Berlin at 80 has to beat an unmeasured current location, and a 0 must not win as
  // the fastest.
  const ServerModel unmeasured = location("4", "Oslo", -1, "NO", "Norway");
  const ServerModel zero = location("5", "Rome", 0, "IT", "Italy");
  const std::vector<Row> rows = {
      {"79 beats 80", {at80, at79}, at80, VpnStatus::disconnected, "2"},
      {"80 does not beat 80", {at80, also80}, at80, VpnStatus::disconnected, std::nullopt},
      {"no current and no measurements",
       {unmeasured, zero},
       std::nullopt,
       VpnStatus::disconnected,
       std::nullopt},
      {"no current: the fastest measured",
       {unmeasured, at80, at79},
       std::nullopt,
       VpnStatus::disconnected,
       "2"},
      {"the current one is never the pick",
       {at79, at80},
       at79,
       VpnStatus::disconnected,
       std::nullopt},
      {"an unmeasured current one is beaten by any measured",
       {unmeasured, at80},
       unmeasured,
       VpnStatus::disconnected,
       "1"},
      {"hidden while connected", {at80, at79}, at80, VpnStatus::connected, std::nullopt},
      {"hidden while connecting", {at80, at79}, at80, VpnStatus::connecting, std::nullopt},
      {"hidden while disconnecting", {at80, at79}, at80, VpnStatus::disconnecting, std::nullopt},
      {"hidden in recovery", {at80, at79}, at80, VpnStatus::unverified, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Replaces the fixture's catalog, which present() reads on the next line.
    servers = catalogOf(row.catalog);
    const HomeViewModel vm = present(stateOf(row.status, row.current));
    // An assertion that ends the test on a mismatch, because the pick is dereferenced below
    // whenever an id is expected.
    ASSERT_EQ(vm.location.smartPick.has_value(), row.pickId.has_value());
    if (row.pickId) {
      EXPECT_EQ(vm.location.smartPick->server.id, *row.pickId);
    }
  }
  // Set again so that the sentence checked here does not depend on which row happens to come last
  // in the table.
  servers = catalogOf({at80, at79});
  EXPECT_EQ(present(stateOf(VpnStatus::disconnected, at80)).location.smartPick->text,
            "Smart pick: Paris has the lowest monitor latency right now (79 ms). Tap to switch.");
}

TEST_F(HomePresenterTest, RecentRowsAndWhatPressingThemDoes) {
  const std::vector<connection::RecentServer> recent = {{80, berlin}, {35, paris}};
  struct Row {
    VpnStatus status;
    bool berlinEnabled;
    bool parisEnabled;
  };
  // Berlin is the current location in every row. While connected its own entry is disabled and
  // Paris stays enabled as a switch; in transitions and in recovery both are disabled.
  for (const Row& row :
       {Row{VpnStatus::disconnected, true, true}, Row{VpnStatus::connected, false, true},
        Row{VpnStatus::connecting, false, false}, Row{VpnStatus::disconnecting, false, false},
        Row{VpnStatus::unverified, false, false}}) {
    SCOPED_TRACE(connection::vpnStatusName(row.status));
    const HomeViewModel vm = present(stateOf(row.status, berlin), {}, recent);
    // Stops the test before the indexing below if a row is missing.
    ASSERT_EQ(vm.recent.size(), 2u);
    EXPECT_EQ(vm.recent[0].text, "Germany · Berlin");
    EXPECT_EQ(vm.recent[0].enabled, row.berlinEnabled);
    EXPECT_EQ(vm.recent[1].enabled, row.parisEnabled);
  }

  // Connected: a switch to the catalog's entry, or nothing when the catalog no longer offers it.
  ServerModel staleParis = paris;
  // Differs from the catalog's Paris only in its address, so the address of the result shows that
  // the catalog's entry was used.
  staleParis.ip = "127.0.0.222";
  RecentPick pick = pickRecent(stateOf(VpnStatus::connected, berlin), servers, staleParis);
  EXPECT_EQ(pick.kind, RecentPick::Kind::connect);
  EXPECT_EQ(pick.server->ip, paris.ip);
  EXPECT_EQ(pickRecent(stateOf(VpnStatus::connected, berlin), servers, gone).kind,
            RecentPick::Kind::nothing);
  // Otherwise it selects the location as given.
  pick = pickRecent(stateOf(VpnStatus::disconnected, berlin), servers, gone);
  // Selecting does not require the catalog to offer the location: Lisbon is accepted here, and the
  // location card then marks it as not verified.
  EXPECT_EQ(pick.kind, RecentPick::Kind::select);
  EXPECT_EQ(pick.server->id, "9");
}

// One card model is reassigned from state to state, so each group of checks belongs to the nearest
// present() call above it.
TEST_F(HomePresenterTest, LocationCardLines) {
  // Without a location.
  LocationCardModel m = present(stateOf(VpnStatus::disconnected)).location;
  EXPECT_EQ(m.title, "Choose your location");
  EXPECT_EQ(m.flagCountryCode, "");
  EXPECT_EQ(m.city, "");
  EXPECT_EQ(m.changeLabel, "Choose a location");
  EXPECT_FALSE(m.protocol.has_value());
  EXPECT_FALSE(m.availabilityNotVerified);

  // Not connected.
  m = present(stateOf(VpnStatus::disconnected, berlin)).location;
  EXPECT_EQ(m.title, "Germany");
  EXPECT_EQ(m.city, "Berlin");
  EXPECT_EQ(m.flagCountryCode, "DE");
  EXPECT_EQ(m.changeLabel, "Change location");
  EXPECT_EQ(m.changeIcon, ChangeLocationIcon::chevronDown);
  EXPECT_TRUE(m.changeEnabled);
  EXPECT_EQ(m.tunnel, "Not established");
  EXPECT_EQ(m.protocol, "OpenVPN UDP");
  EXPECT_EQ(m.vpnExit, "Not verified");

  // Connected, with an exit address.
  VpnState connected = stateOf(VpnStatus::connected, berlin);
  // The exit line repeats this text only if it is a complete address, IPv4 or IPv6, and the tunnel
  // is verified.
  connected.exitIp = "127.0.0.9";
  m = present(connected).location;
  EXPECT_EQ(m.changeLabel, "Switch location");
  EXPECT_EQ(m.changeIcon, ChangeLocationIcon::swapArrows);
  EXPECT_TRUE(m.changeEnabled);
  EXPECT_EQ(m.tunnel, "Verified");
  EXPECT_EQ(m.vpnExit, "127.0.0.9");
  connected.exitIp = "::1";
  EXPECT_EQ(present(connected).location.vpnExit, "::1");
  // Near misses matter as much as plain text: three groups are not an address, and a trailing
  // space is not trimmed away but makes the text invalid.
  for (const char* notAnAddress : {"—", "", "1.2.3", "127.0.0.1 ",
                                   "not an address at all, "
                                   "and a long one at that"}) {
    SCOPED_TRACE(notAnAddress);
    connected.exitIp = notAnAddress;
    EXPECT_EQ(present(connected).location.vpnExit, "Not verified");
  }
  // An address is only shown for a verified tunnel.
  VpnState connecting = stateOf(VpnStatus::connecting, berlin);
  // A valid address on purpose, so that only the connecting status can be the reason it is not
  // shown.
  connecting.exitIp = "127.0.0.9";
  m = present(connecting).location;
  EXPECT_EQ(m.vpnExit, "Not verified");
  EXPECT_EQ(m.tunnel, "Starting");
  EXPECT_FALSE(m.changeEnabled);

  // The protocol follows the location's transport and port.
  ServerModel tcp = berlin;
  tcp.transport = "tcp";
  EXPECT_EQ(present(stateOf(VpnStatus::disconnected, tcp)).location.protocol, "OpenVPN TCP");
  // Port 443 is added to the label for TCP; the check before this one shows that the fixture's own
  // port is left out.
  tcp.port = 443;
  EXPECT_EQ(present(stateOf(VpnStatus::disconnected, tcp)).location.protocol, "OpenVPN TCP 443");

  // A location the catalog no longer offers, unless engaged.
  EXPECT_TRUE(present(stateOf(VpnStatus::disconnected, gone)).location.availabilityNotVerified);
  EXPECT_FALSE(present(stateOf(VpnStatus::connected, gone)).location.availabilityNotVerified);

  // Recovery: the sentence, the location button disabled, the tunnel line still verified.
  VpnState blocked = stateOf(VpnStatus::connected, berlin);
  // The status stays connected, so this flag alone brings on recovery and disables the button that
  // the connected case above had enabled.
  blocked.networkBlocked = true;
  blocked.connectError = "VPN tunnel dropped unexpectedly.";
  m = present(blocked).location;
  EXPECT_TRUE(m.recoverySentence);
  EXPECT_FALSE(m.changeEnabled);
  EXPECT_EQ(m.tunnel, "Verified");
  EXPECT_EQ(m.error, "VPN tunnel dropped unexpectedly.");
  // No error is an empty optional, not an empty string.
  EXPECT_FALSE(present(stateOf(VpnStatus::disconnected, berlin)).location.error.has_value());
}

TEST_F(HomePresenterTest, ProtectionLinesReadTheirOwnFlagAndSetting) {
  VpnState s = stateOf(VpnStatus::connected, berlin);
  // Both settings below are on and only the active flags differ. A line that read the other one's
  // flag would swap the two results: the kill switch would show as configured and DNS protection
  // as active.
  s.activeKillSwitch = true;
  s.activeDnsProtection = false;
  settings::SettingsState settings;
  settings.killSwitch = true;
  settings.dnsLeakProtection = true;
  const HomeViewModel vm = present(s, settings);
  EXPECT_EQ(vm.killSwitch.label, "Kill switch");
  EXPECT_EQ(vm.killSwitch.status, ProtectionStatus::active);
  EXPECT_EQ(vm.dnsProtection.label, "DNS leak protection");
  EXPECT_EQ(vm.dnsProtection.status, ProtectionStatus::configured);
}

TEST_F(HomePresenterTest, ActivityShowsTheThreeNewestLines) {
  // The activity lines show local time, so the zone is fixed for the whole test; in another zone
  // the expected hours would shift.
  quillmere::testing::ScopedTimeZone utc("UTC");
  const auto at = [](int seconds) {
    // The offset of 24 * 365 * 50 hours is a whole number of days, so the time of day comes from
    // the seconds alone: 9 * 3600 + 5 * 60 + 5 gives 09:05:05.
    return async::WallTime{} + std::chrono::hours(24 * 365 * 50) + std::chrono::seconds(seconds);
  };
  std::vector<connection::VpnLogEntry> log;
  for (int i = 5; i > 0; --i)
    log.push_back({at(9 * 3600 + 5 * 60 + i), "line " + std::to_string(i)});
  const HomeViewModel vm = present(stateOf(VpnStatus::disconnected), {}, {}, log);
  ASSERT_EQ(vm.activity.size(), 3u);
  EXPECT_EQ(vm.activity[0], "09:05:05  line 5");
  EXPECT_EQ(vm.activity[2], "09:05:03  line 3");
  EXPECT_TRUE(present(stateOf(VpnStatus::disconnected)).activity.empty());
}

// The first check meets all the conditions, and each one after it breaks a single one: a chosen
// location, an unverified state, a blocked network, an error message, an empty catalog.
TEST_F(HomePresenterTest, DefaultLocationIsAskedForOnlyWhenNothingIsChosenAndAllIsQuiet) {
  EXPECT_TRUE(present(stateOf(VpnStatus::disconnected)).requestDefaultLocation);
  EXPECT_FALSE(present(stateOf(VpnStatus::disconnected, berlin)).requestDefaultLocation);
  EXPECT_FALSE(present(stateOf(VpnStatus::unverified)).requestDefaultLocation);
  VpnState s = stateOf(VpnStatus::disconnected);
  s.networkBlocked = true;
  EXPECT_FALSE(present(s).requestDefaultLocation);
  // Starts again from a clean state; with the network still blocked, the check of the error
  // message would pass for the wrong reason.
  s = stateOf(VpnStatus::disconnected);
  s.connectError = "x";
  EXPECT_FALSE(present(s).requestDefaultLocation);
  servers = catalogOf({});
  EXPECT_FALSE(present(stateOf(VpnStatus::disconnected)).requestDefaultLocation);
}

TEST(HomeLayoutTest, Breakpoints) {
  struct Row {
    int width;
    bool inRow;
    int cardColumns;
    int promoColumns;
  };
  // The widths come in pairs around each change: a second card column from 650, three promotion
  // columns from 760, the main block in one row from 820 and a third card column from 900.
  for (const Row& row :
       {Row{649, false, 1, 1}, Row{650, false, 2, 1}, Row{759, false, 2, 1}, Row{760, false, 2, 3},
        Row{819, false, 2, 3}, Row{820, true, 2, 3}, Row{899, true, 2, 3}, Row{900, true, 3, 3}}) {
    SCOPED_TRACE(row.width);
    const HomeLayout l = homeLayout(row.width);
    EXPECT_EQ(l.mainBlockInRow, row.inRow);
    EXPECT_EQ(l.cardColumns, row.cardColumns);
    EXPECT_EQ(l.promoColumns, row.promoColumns);
    // Gaps of 16 pixels lie between the columns and the division drops the remainder: at 900, (900
    // - 2 * 16) / 3 gives 289.
    EXPECT_EQ(l.cardColumnWidth, (row.width - (row.cardColumns - 1) * 16) / row.cardColumns);
  }
  const HomeLayout wide = homeLayout(1044);  // a 1100-wide page
  // The two columns take 612 + 408 = 1020 of the 1044 pixels, in the ratio 3 to 2, and 24 remain
  // between them.
  EXPECT_EQ(wide.orbitColumnWidth, 612);
  EXPECT_EQ(wide.locationColumnWidth, 408);
  EXPECT_EQ(wide.cardColumnWidth, 337);
  // Just below 820 the main block is stacked, so the orbit gets the whole width.
  EXPECT_EQ(homeLayout(819).orbitColumnWidth, 819);
  // A negative width is clamped; the plain formula with one column would give -5.
  EXPECT_EQ(homeLayout(-5).cardColumnWidth, 0);
}

}  // namespace
}  // namespace quillmere::ui
