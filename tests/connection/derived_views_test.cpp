// The activity log, protection status and recent locations.
#include <gtest/gtest.h>

#include <ctime>

#include "cli_fakes.h"
#include "connection/protection_status.h"
#include "connection/recent_servers.h"
#include "connection/vpn_event_log.h"
#include "connection_fakes.h"

namespace quillmere::connection::testing {
namespace {

std::vector<std::string> messagesOf(const std::vector<VpnLogEntry>& log) {
  std::vector<std::string> out;
  for (const VpnLogEntry& e : log)
    out.push_back(e.message);
  return out;
}

// ---- activity log ----------------------------------------------------------------------------

class EventLogTest : public ConnectionTest {
 protected:
  // The flags are set before the container is built because the log lines about the kill switch
  // and DNS depend on them. Reading the log once creates it before the first state change it has
  // to record.
  void SetUp() override {
    settings.killSwitch = true;
    settings.dnsLeakProtection = true;
    startController();
    container->read(vpnEventLogProvider);
  }
  std::vector<std::string> log() { return messagesOf(container->read(vpnEventLogProvider)); }
};

TEST_F(EventLogTest, ConnectSwitchAndDisconnectWriteTheirLinesNewestFirst) {
  connectVerified(frankfurt);
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Kill switch armed",
                       "Validated tunnel DNS protection active",
                       "Tunnel established · Frankfurt",
                       "OpenVPN handshake complete",
                       "Connecting to Frankfurt…",
                   }));
  // Connects to Paris without disconnecting first, which makes this a switch between two tunnels.
  connectTo(paris);
  loop.advance(1s);
  (void)vpn->disconnect();
  loop.advance(1s);
  // The disconnect passes through disconnecting; its end is written as the end of the tunnel it
  // started from.
  const std::vector<std::string> lines = log();
  // Five lines for Frankfurt, five for Paris and one for the disconnect. The switch adds no line
  // of its own, so Paris takes indexes 1 to 5 and Frankfurt 6 to 10.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "VPN disconnected · Paris");
  EXPECT_EQ(lines[1], "Kill switch armed");
  EXPECT_EQ(lines[3], "Tunnel established · Paris");
  EXPECT_EQ(lines[5], "Connecting to Paris…");
}

TEST_F(EventLogTest, ACancelledConnectIsWrittenAsCancelled) {
  connectTo(frankfurt);
  ASSERT_EQ(state().status, VpnStatus::connecting);
  (void)vpn->disconnect();
  // The fake's CONNECTED falls due within this same second, as disconnect does not withdraw it.
  // The log must still show no established tunnel.
  loop.advance(1s);
  ASSERT_EQ(state().status, VpnStatus::disconnected);
  EXPECT_EQ(log(), (std::vector<std::string>{"Connection cancelled", "Connecting to Frankfurt…"}));
}

TEST_F(EventLogTest, GivenUpConnectAndErrorLines) {
  // The revalidation succeeds as a call but returns no location, so the attempt ends before any
  // tunnel exists.
  catalog->revalidations.push_back(Answer<std::optional<ServerModel>>::of(std::nullopt));
  connectTo(frankfurt);
  // Read from the bottom up: the attempt starts, its end is written, and the error line comes
  // after that.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       std::string("Error: ") + messages::kRevalidationFailed,
                       "Connection attempt ended before a verified tunnel",
                       "Connecting to Frankfurt…",
                   }));
}

// Checks eventLogLines directly as a function of the previous and the next state, without a
// container. No loop is needed either, because location() stores its clock without calling it.
TEST(EventLogLinesTest, Rules) {
  VpnState connecting;
  connecting.status = VpnStatus::connecting;
  connecting.currentServer = location("1", "Frankfurt");
  VpnState connected = connecting.copyWith({.status = VpnStatus::connected});
  // The status stays connected and only the server differs, which is what makes this a re-route
  // and not a new connect.
  const VpnState rerouted = connected.copyWith({.currentServer = location("2", "Paris")});
  EXPECT_EQ(eventLogLines(connected, rerouted), std::vector<std::string>{"Re-routed → Paris"});
  EXPECT_EQ(eventLogLines(rerouted, rerouted.copyWith({.status = VpnStatus::disconnected})),
            std::vector<std::string>{"VPN disconnected · Paris"});
  EXPECT_EQ(eventLogLines(connecting, connecting.copyWith({.status = VpnStatus::disconnected})),
            std::vector<std::string>{"Connection cancelled"});
  // The end of a disconnect compares with the record it started from.
  const VpnState disconnecting = rerouted.copyWith({.status = VpnStatus::disconnecting});
  const VpnState down = disconnecting.copyWith({.status = VpnStatus::disconnected});
  EXPECT_EQ(eventLogLines(disconnecting, down, &rerouted),
            std::vector<std::string>{"VPN disconnected · Paris"});
  EXPECT_EQ(eventLogLines(disconnecting, down, &connecting),
            std::vector<std::string>{"Connection cancelled"});
  EXPECT_TRUE(eventLogLines(disconnecting, down).empty());
  // Without a current server the line falls back to the word "server" in place of a city.
  const VpnState noServer = VpnState{}.copyWith({.status = VpnStatus::connecting});
  EXPECT_EQ(eventLogLines(VpnState{}, noServer), std::vector<std::string>{"Connecting to server…"});
  // Only the first line of a message with several lines goes into the log, so an entry stays one
  // line long.
  EXPECT_EQ(eventLogLines(connected, connected.copyWith({.connectError = "First\nSecond"})),
            std::vector<std::string>{"Error: First"});
  const VpnState failed = connected.copyWith({.connectError = "Same"});
  EXPECT_TRUE(eventLogLines(failed, failed.copyWith({.connectError = "Same"})).empty())
      << "the same message kept is no new line";
}

TEST_F(EventLogTest, EqualConsecutiveLinesAreWrittenOnceAndFiftyRemain) {
  // A refused select sets a message; a refused select clears and sets it again.
  vpn->selectServer(location("9", "Nowhere"));
  vpn->selectServer(frankfurt);  // accepted: clears the message
  vpn->selectServer(location("9", "Nowhere"));
  // The accepted select in between wrote nothing, so the second error met an equal newest line and
  // was dropped.
  EXPECT_EQ(log().size(), 1u) << "the same line twice in a row is written once";

  // Eleven rounds of six lines plus the error line make 67, which is over the limit of 50.
  for (int i = 0; i < 11; ++i) {  // six lines each
    connectVerified(frankfurt);
    (void)vpn->disconnect();
    loop.advance(1s);
  }
  const std::vector<VpnLogEntry> entries = container->read(vpnEventLogProvider);
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().message, "VPN disconnected · Frankfurt");
  // Fifty entries are eight full rounds (48 lines) and the two newest lines of the round before
  // them: its disconnect and, last, its "Kill switch armed".
  EXPECT_EQ(entries.back().message, "Kill switch armed");
  for (const VpnLogEntry& e : entries)
    EXPECT_FALSE(e.message.starts_with("Error: ")) << "the oldest line is gone";
}

TEST(VpnLogEntryTest, TimeOfDayHasTwoDigitsEach) {
  std::tm parts{};
  parts.tm_year = 2026 - 1900;
  parts.tm_mon = 0;
  parts.tm_mday = 15;
  parts.tm_hour = 9;
  parts.tm_min = 5;
  parts.tm_sec = 7;
  // Lets mktime work out whether daylight saving time applies. A fixed value could shift the hour
  // in some time zones, and the expected text is in local time.
  parts.tm_isdst = -1;
  const VpnLogEntry entry{std::chrono::system_clock::from_time_t(std::mktime(&parts)), "x"};
  EXPECT_EQ(entry.timeStr(), "09:05:07");
}

// ---- protection status -----------------------------------------------------------------------

TEST(ProtectionStatusTest, FirstRuleThatApplies) {
  struct Case {
    VpnStatus status;
    // `message` and `blocked` become fields of the state, while `active` and `configured` are
    // passed to protectionStatus as they are.
    bool message, blocked, active, configured;
    ProtectionStatus expected;
  };
  // Most rows also satisfy a later rule, so the table checks the order too. An error takes both a
  // message and a block: row three has just the block and is active, row seven just the message
  // and is configured. Row four shows connecting winning over an active protection.
  const std::vector<Case> cases = {
      {VpnStatus::connected, true, true, true, true, ProtectionStatus::error},
      {VpnStatus::disconnected, true, true, false, false, ProtectionStatus::error},
      {VpnStatus::connected, false, true, true, true, ProtectionStatus::active},
      {VpnStatus::connecting, false, false, true, true, ProtectionStatus::connecting},
      {VpnStatus::connected, false, false, true, false, ProtectionStatus::active},
      {VpnStatus::connected, false, false, false, true, ProtectionStatus::configured},
      {VpnStatus::unverified, true, false, true, true, ProtectionStatus::configured},
      {VpnStatus::disconnected, false, false, false, false, ProtectionStatus::available},
  };
  for (const Case& c : cases) {
    VpnState s;
    s.status = c.status;
    if (c.message) s.connectError = "x";
    s.networkBlocked = c.blocked;
    EXPECT_EQ(protectionStatus(s, c.active, c.configured), c.expected)
        << vpnStatusName(c.status) << c.message << c.blocked << c.active << c.configured;
  }
  EXPECT_EQ(protectionStatusLabel(ProtectionStatus::configured), "Configured");
}

// ---- recent locations ------------------------------------------------------------------------

class RecentTest : public ConnectionTest {
 protected:
  std::vector<std::string> ids() { return container->read(recentServerIdsProvider); }
  std::shared_ptr<RecentIdsNotifier> recent() {
    return container->read(recentServerIdsProvider.notifier());
  }
};

TEST_F(RecentTest, LoadsTheStoredListAndAddsToItsFront) {
  // Stored before the container is built, so the first load finds it.
  prefs->preset("recentServers", json::Json::array({"1", "2", "3", "4", "5"}));
  startController();
  // This read is also what creates the provider and starts the load.
  EXPECT_TRUE(ids().empty()) << "empty until the stored list is read";
  settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));

  (void)recent()->add("3");
  // An id already in the list moves to the front and is not added twice, so the length stays five.
  EXPECT_EQ(ids(), (std::vector<std::string>{"3", "1", "2", "4", "5"})) << "at once";
  settle();
  (void)recent()->add("6");
  settle();
  // The list holds five ids at most: "6" enters at the front and "5", the oldest, drops off the
  // end.
  EXPECT_EQ(ids(), (std::vector<std::string>{"6", "3", "1", "2", "4"}));
  EXPECT_EQ(prefs->getStringList("recentServers"), ids());
}

TEST_F(RecentTest, AddBeforeTheStoredListArrivesKeepsTheHistory) {
  prefs->preset("recentServers", json::Json::array({"1", "2"}));
  startController();
  (void)recent()->add("3");
  // The load has been started but the loop has not run, so the added id stands alone for now.
  EXPECT_EQ(ids(), std::vector<std::string>{"3"});
  settle();
  // The stored ids are placed behind the one added meanwhile. The store must then hold the merged
  // list; writing just "3" would lose the history.
  EXPECT_EQ(ids(), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(prefs->getStringList("recentServers"), ids());
}

TEST_F(RecentTest, StoreFailureKeepsTheStateUpdated) {
  startController();
  // Lets the initial load finish first, so that the failing write is the one thing under test.
  settle();
  prefs->failChanges(true);
  (void)recent()->add("1");
  settle();
  // The state is not rolled back when the write fails; the id is missing from the store but stays
  // visible for this run.
  EXPECT_EQ(ids(), std::vector<std::string>{"1"});
  EXPECT_FALSE(prefs->containsKey("recentServers"));
}

TEST_F(RecentTest, RecentLocationsFollowTheCatalogThroughTheDefaultWiring) {
  prefs->preset("recentServers", json::Json::array({"3", "9", "1", "2"}));
  auto servers = catalog->servers;
  // Built here in place of startController because vpnCatalogProvider must keep its default, which
  // draws on serversProvider. The fixture's destructor still tears this container down.
  container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
      service::desktopVpnServiceProvider.overrideWithValue(facade),
      platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
      catalog::serversProvider.overrideWith(
          [servers] { return std::make_shared<LoadedServers>(servers); }),
  });
  container->read(recentServersProvider);
  settle();
  const std::vector<RecentServer> recent = container->read(recentServersProvider);
  // "9" is unknown to the catalog and is skipped. "3" and "1" fill the two places, so "2" is left
  // out although it is eligible.
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].server.id, "3");
  EXPECT_EQ(recent[0].effectivePing, 120);
  EXPECT_EQ(recent[1].server.id, "1");

  // The controller reads the same catalog: a select takes its entry.
  vpn = container->read(vpnProvider.notifier());
  // The default catalog accepts the lower-case code, and the state then holds the catalog's own
  // entry with "FR", not the object passed in.
  ServerModel lower = paris;
  lower.countryCode = "fr";
  vpn->selectServer(lower);
  ASSERT_TRUE(vpn->state().currentServer);
  EXPECT_EQ(vpn->state().currentServer->countryCode, "FR");
}

TEST(RecentEligibleServersTest, KeepsTheFirstTwoEligibleInOrder) {
  // The availability check reads the elapsed time of the current loop, so one has to exist even
  // though it never runs here.
  async::VirtualEventLoop loop;
  ServerModel third = location("c", "C");
  ServerModel fifth = location("e", "E");
  ServerModel sixth = location("f", "F");
  ServerModel expired = location("b", "B");
  // The end of availability is already reached at elapsed time zero, so this location is known but
  // not eligible.
  expired.availableUntil = Duration{0};
  const std::vector<RecentServer> recent = recentEligibleServers(
      {"a", "b", "c", "d", "e", "f"}, {expired, third, fifth, sixth}, {{"c", 31}});
  // "a" and "d" are not among the servers, "b" has expired, and "c" and "e" take the two places
  // before "f" is reached.
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].server.id, "c");
  EXPECT_EQ(recent[0].effectivePing, 31);
  EXPECT_EQ(recent[1].server.id, "e");
  EXPECT_EQ(recent[1].effectivePing, -1) << "no ping known";
}

}  // namespace
}  // namespace quillmere::connection::testing
