// The locations screen's decisions, as tables over catalog and connection states.
#include "ui/presenters/locations_presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::ui {
namespace {

using namespace std::chrono_literals;
using catalog::ServerFilter;
using catalog::ServerModel;
using catalog::ServersState;
using catalog::WindowsCompatibility;
using connection::VpnState;
using connection::VpnStatus;
namespace t = locations_text;

// Time that a test can move by hand, starting at 100 s. The value sits behind a shared pointer, so
// every clock handed out earlier sees a later write to *now.
struct Clock {
  std::shared_ptr<catalog::Duration> now = std::make_shared<catalog::Duration>(100s);
  catalog::SharedClock clock() const {
    // Copying the pointer lets the lambda own a share of the value instead of capturing this, so a
    // clock stored in a model does not depend on this object's lifetime.
    auto n = now;
    return std::make_shared<const catalog::ElapsedClock>([n] { return *n; });
  }
};

// Builds locations and list states that pass every availability check by default, so a test breaks
// just the one field it is about. Both builders read the same clock, which keeps the availability
// limit of a location and the evaluation instant of a state on one time line.
class LocationsPresenterTest : public ::testing::Test {
 protected:
  // An offered location, available until 10 minutes of the clock.
  ServerModel location(const std::string& id, const std::string& country, const std::string& city,
                       std::int64_t latency = 40) {
    ServerModel m;
    m.id = id;
    m.countryName = country;
    m.city = city;
    m.countryCode = "DE";
    m.transport = "udp";
    m.measuredLatencyMs = latency;
    m.catalogAvailable = true;
    m.elapsedClock = clock.clock();
    m.availableUntil = 600s;
    m.healthStatus = "HEALTHY";
    m.windowsCompatibility = WindowsCompatibility::verified;
    return m;
  }
  // Wraps servers in a loaded, valid state. evaluatedAt is a copy of the current time, so moving
  // the clock afterwards leaves it at the old instant while elapsedClock follows the change.
  ServersState state(std::vector<ServerModel> servers) {
    ServersState s;
    s.servers = std::move(servers);
    s.isLoading = false;
    s.snapshotValid = true;
    s.evaluatedAt = *clock.now;
    s.elapsedClock = clock.clock();
    return s;
  }
  static std::vector<std::string> titles(const LocationsView& view) {
    std::vector<std::string> out;
    for (const LocationRowView& row : view.rows)
      out.push_back(row.title);
    return out;
  }

  Clock clock;
  // A default connection state, used where the connection should not get in the way; the page test
  // expects no busy sentence with it.
  VpnState idle;
};

TEST_F(LocationsPresenterTest, PageTextsFollowTheState) {
  ServersState s = state({location("1", "Germany", "Berlin", 40), location("2", "Japan", "Tokyo")});
  s.verifiedServerTime =
      catalog::DateTime(std::chrono::seconds(1772366405));  // 2026-03-01 12:00:05
  LocationsView view = presentLocations(s, idle);
  EXPECT_EQ(view.countText, "2 available servers");
  EXPECT_EQ(view.sortLabel, "Monitor latency ↑");
  EXPECT_EQ(view.verifiedLine, "Last availability verified 2026-03-01 12:00:05 UTC");
  ASSERT_EQ(view.chips.size(), 2u);
  // The state sets no filter, so this also pins the default: premium is selected, and its chip
  // reads ALL LOCATIONS.
  EXPECT_EQ(view.chips[0], (FilterChipView{"ALL LOCATIONS", ServerFilter::premium, true}));
  EXPECT_EQ(view.chips[1], (FilterChipView{"FAVOURITES", ServerFilter::fav, false}));
  EXPECT_EQ(view.card, LocationsCard::none);
  EXPECT_FALSE(view.showLoading);
  EXPECT_TRUE(view.refreshEnabled);
  EXPECT_FALSE(view.showBusySentence);

  // Several independent inputs change at once. Descending order flips the arrow, the other chip
  // becomes selected, loading turns off both refresh and retry, and a missing server time removes
  // the verified line altogether.
  s.sortAscending = false;
  s.filter = ServerFilter::fav;
  s.isLoading = true;
  s.verifiedServerTime.reset();
  view = presentLocations(s, idle);
  EXPECT_EQ(view.sortLabel, "Monitor latency ↓");
  EXPECT_FALSE(view.verifiedLine);
  EXPECT_TRUE(view.chips[1].selected);
  EXPECT_FALSE(view.chips[0].selected);
  EXPECT_TRUE(view.showLoading);
  EXPECT_FALSE(view.refreshEnabled);
  EXPECT_FALSE(view.retryEnabled);
}

TEST_F(LocationsPresenterTest, VerifiedTimeKeepsAFractionAsTheIsoFormWrites) {
  const catalog::DateTime whole(std::chrono::seconds(1772366405));
  EXPECT_EQ(verifiedTimeText(whole), "2026-03-01 12:00:05 UTC");
  // A fraction changes the whole ending, not just the digits: " UTC" gives way to "Z". The width
  // follows the precision needed, three digits for 250 ms and six for 7 µs.
  EXPECT_EQ(verifiedTimeText(whole + 250ms), "2026-03-01 12:00:05.250Z");
  EXPECT_EQ(verifiedTimeText(whole + 7us), "2026-03-01 12:00:05.000007Z");
}

TEST_F(LocationsPresenterTest, EmptyCardsAndTheAvailabilityCard) {
  struct Case {
    const char* name;
    ServerFilter filter;
    bool favourite;
    bool failed;
    LocationsCard card;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"fav without favourites", ServerFilter::fav, false, false, LocationsCard::noFavourites,
       t::kNoFavourites},
      {"fav with the location", ServerFilter::fav, true, false, LocationsCard::none, ""},
      {"all, nothing matches", ServerFilter::premium, false, false, LocationsCard::noLocations,
       t::kNoLocations},
      {"failed load", ServerFilter::premium, true, true, LocationsCard::availability, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServersState s = state({location("1", "Germany", "Berlin")});
    s.filter = c.filter;
    if (c.favourite) s.favouriteIds = {"1"};
    // The default location matches the premium filter, so a search that fits neither Germany nor
    // Berlin is needed to empty the list.
    if (c.card == LocationsCard::noLocations) s.searchQuery = "zzz";
    // The location is still in the state and is a favourite here, so the availability card must
    // come from the error and not from an empty list.
    if (c.failed) s.error = catalog::kAvailabilityIssue;
    const LocationsView view = presentLocations(s, idle);
    EXPECT_EQ(view.card, c.card);
    EXPECT_EQ(view.cardText, c.text);
  }
}

TEST_F(LocationsPresenterTest, AFailedLoadHidesTheUnavailableGroupAndListsNothing) {
  // Without the error this location would be listed in the unavailable group, which makes the
  // empty group below meaningful.
  ServerModel lapsed = location("2", "France", "Paris");
  lapsed.catalogAvailable = false;
  ServersState s = state({location("1", "Germany", "Berlin"), lapsed});
  s.error = catalog::kAvailabilityIssue;
  const LocationsView view = presentLocations(s, idle);
  EXPECT_EQ(view.card, LocationsCard::availability);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_FALSE(view.showUnavailableGroup);
  EXPECT_TRUE(view.unavailable.empty());
  // Berlin is otherwise offered, yet the count is zero: it must agree with the empty list shown.
  EXPECT_EQ(view.countText, "0 available servers");
}

TEST_F(LocationsPresenterTest, SearchIsTrimmedAndIgnoresCaseInListAndUnavailableGroup) {
  ServerModel zurichDown = location("3", "Switzerland", "Zürich");
  zurichDown.catalogAvailable = false;
  ServersState s = state(
      {location("1", "Germany", "Berlin"), location("2", "Switzerland", "Zürich"), zurichDown});
  // Matching uses the trimmed text and folds case beyond ASCII, since "ZÜR" has to find "Zürich".
  // The search field still gets the raw text back, so spaces are not removed while the user types.
  s.searchQuery = "  ZÜR \t";
  const LocationsView view = presentLocations(s, idle);
  EXPECT_EQ(titles(view), std::vector<std::string>{"Switzerland · Zürich"});
  EXPECT_EQ(view.searchText, "  ZÜR \t");
  ASSERT_EQ(view.unavailable.size(), 1u);
  // Location 3 differs from location 2 in its id and availability alone, so the same query puts
  // one in the list and the other in this group.
  EXPECT_EQ(view.unavailable[0].id, "3");
  EXPECT_EQ(view.unavailableTitle, "Unavailable locations (1)");

  s.searchQuery = "GERMANY";
  EXPECT_EQ(titles(presentLocations(s, idle)), std::vector<std::string>{"Germany · Berlin"});
}

TEST_F(LocationsPresenterTest, PastedGarbageInTheSearchListsNothingWithoutFailing) {
  ServersState s = state({location("1", "Germany", "Berlin")});
  // Covers a very long query, control characters, bytes that are not valid UTF-8, and a NUL inside
  // the text. The explicit length 7 keeps the part after the NUL; a query cut there would become
  // "ber" and wrongly match Berlin.
  for (const std::string& query : {std::string(10000, 'x'), std::string("\x01\x02\x7f\n"),
                                   std::string("\xff\xfe\xc3"), std::string("ber\0lin", 7)}) {
    s.searchQuery = query;
    const LocationsView view = presentLocations(s, idle);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.card, LocationsCard::noLocations);
    EXPECT_FALSE(view.showUnavailableGroup);
  }
}

TEST_F(LocationsPresenterTest, RowTextsHealthTransportAndLatency) {
  struct Case {
    std::string transport;
    std::int64_t port;
    std::int64_t latency;
    std::string health;
    std::string detail;
    std::string latencyText;
    int bars;
  };
  // The latencies sit on both sides of each bar limit: 349 gives three bars and 350 two, 899 gives
  // two and 900 one, while 0 and below mean no measurement, with a dash and no bars. The port is
  // printed for TCP 443 alone; UDP 443 and other TCP ports leave it out.
  const std::vector<Case> cases = {
      {"tcp", 443, 40, "HEALTHY", "Available · OpenVPN TCP 443", "40 ms", 3},
      {"tcp", 1194, 349, "DEGRADED", "Degraded · Available · OpenVPN TCP", "349 ms", 3},
      {"udp", 443, 350, "HEALTHY", "Available · OpenVPN UDP", "350 ms", 2},
      {"udp", 0, 899, "degraded", "Available · OpenVPN UDP", "899 ms", 2},
      {"tcp", 65535, 900, "HEALTHY", "Available · OpenVPN TCP", "900 ms", 1},
      {"udp", 1194, 1000000000, "HEALTHY", "Available · OpenVPN UDP", "1000000000 ms", 1},
      {"udp", 1194, 1, "HEALTHY", "Available · OpenVPN UDP", "1 ms", 3},
      {"udp", 1194, 0, "HEALTHY", "Available · OpenVPN UDP", "—", 0},
      {"udp", 1194, -1, "HEALTHY", "Available · OpenVPN UDP", "—", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail + " " + std::to_string(c.latency));
    ServerModel m = location("1", "Germany", "Berlin", c.latency);
    m.transport = c.transport;
    m.port = c.port;
    m.healthStatus = c.health;
    const LocationsView view = presentLocations(state({m}), idle);
    ASSERT_EQ(view.rows.size(), 1u);
    const LocationRowView& row = view.rows[0];
    EXPECT_EQ(row.title, "Germany · Berlin");
    EXPECT_EQ(row.detail, c.detail);
    EXPECT_EQ(row.latencyText, c.latencyText);
    EXPECT_EQ(row.filledBars, c.bars);
    // The health match is exact: lower-case "degraded" in the table gets neither the flag nor the
    // "Degraded" prefix.
    EXPECT_EQ(row.degraded, c.health == "DEGRADED");
  }
}

// A catalog that repeats an id: every row with it shows the latency of the first eligible entry.
TEST_F(LocationsPresenterTest, ARepeatedIdShowsTheLatencyOfItsFirstEligibleEntry) {
  // This entry comes first but is not eligible while its Windows check is pending, so its 7 ms
  // must not be used. The first eligible entry with id 5 is Hamburg, so Munich shows 90 ms instead
  // of its own 30.
  ServerModel pending = location("5", "Germany", "Berlin", 7);
  pending.windowsCompatibility = WindowsCompatibility::pending;
  const LocationsView view = presentLocations(
      state({pending, location("5", "Germany", "Hamburg", 90),
             location("5", "Germany", "Munich", 30), location("6", "France", "Paris", 55)}),
      idle);
  std::vector<std::string> latencies;
  for (const LocationRowView& row : view.rows)
    latencies.push_back(row.title + " " + row.latencyText);
  // The order matters too: sorting works on the shown latency, so Paris at 55 ms comes before both
  // entries at 90. With its own 30 ms Munich would have led the list.
  EXPECT_EQ(latencies, (std::vector<std::string>{"France · Paris 55 ms", "Germany · Hamburg 90 ms",
                                                 "Germany · Munich 90 ms"}));
}

TEST_F(LocationsPresenterTest, FavouriteStarSelectionAndBusyRows) {
  // Berlin's 10 ms sorts ahead of Tokyo's default 40, which fixes the row indices used below.
  ServersState s = state({location("1", "Germany", "Berlin", 10), location("2", "Japan", "Tokyo")});
  s.favouriteIds = {"2"};
  VpnState connecting;
  connecting.status = VpnStatus::connecting;
  // The selected row comes from the server held in the connection state, even before the tunnel is
  // up.
  connecting.currentServer = location("2", "Japan", "Tokyo");
  LocationsView view = presentLocations(s, connecting);
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_FALSE(view.rows[0].favourite);
  EXPECT_EQ(view.rows[0].favouriteTooltip, "Add Berlin to favourites");
  EXPECT_TRUE(view.rows[1].favourite);
  EXPECT_EQ(view.rows[1].favouriteTooltip, "Remove Tokyo from favourites");
  EXPECT_FALSE(view.rows[0].selected);
  EXPECT_TRUE(view.rows[1].selected);
  EXPECT_TRUE(view.busy);
  EXPECT_TRUE(view.showBusySentence);
  // Busy disables the whole list, including the row that is being connected to.
  EXPECT_FALSE(view.rows[0].enabled);
  EXPECT_FALSE(view.rows[1].enabled);

  // These two statuses are settled, so the list is busy only when traffic is blocked; the same
  // state is checked before and after setting that flag.
  for (VpnStatus status : {VpnStatus::disconnected, VpnStatus::connected}) {
    VpnState vpn;
    vpn.status = status;
    EXPECT_FALSE(presentLocations(s, vpn).busy);
    vpn.networkBlocked = true;
    EXPECT_TRUE(presentLocations(s, vpn).busy);
  }
  // These statuses disable the rows by themselves, with no blocked traffic needed.
  for (VpnStatus status : {VpnStatus::disconnecting, VpnStatus::unverified}) {
    VpnState vpn;
    vpn.status = status;
    EXPECT_TRUE(presentLocations(s, vpn).rows[0].enabled == false);
  }
}

TEST_F(LocationsPresenterTest, UnavailableReasonsInTheOrderOfTheirRules) {
  // Makes a location whose names carry its id and then applies one change to it, so each entry
  // below shows just what sets it apart.
  auto with = [&](const std::string& id, auto change) {
    ServerModel m = location(id, "Country " + id, "City " + id);
    change(m);
    return m;
  };
  ServersState s = state({
      with("1", [](ServerModel& m) { m.catalogAvailable = false; }),
      // Not available in the catalog wins over the Windows check.
      with("2",
           [](ServerModel& m) {
             m.catalogAvailable = false;
             m.windowsCompatibility = WindowsCompatibility::compression;
           }),
      with("3", [](ServerModel& m) { m.availableUntil = 100s; }),  // lapsed at evaluatedAt
      with("4",
           [](ServerModel& m) {
             // The limit equals the evaluation instant of 100 s and already counts as lapsed, so
             // the limit itself is excluded. The lapse is also reported ahead of the failed
             // Windows check.
             m.availableUntil = 100s;
             m.windowsCompatibility = WindowsCompatibility::failed;
           }),
      with("5", [](ServerModel&) {}),  // rejected
      with("6", [](ServerModel& m) { m.windowsCompatibility = WindowsCompatibility::compression; }),
      with("7", [](ServerModel& m) { m.windowsCompatibility = WindowsCompatibility::failed; }),
      with("8", [](ServerModel& m) { m.windowsCompatibility = WindowsCompatibility::pending; }),
      with("9", [](ServerModel&) {}),  // offered
  });
  // Location 5 is built exactly like the offered location 9, so the rejection alone moves it to
  // the unavailable group.
  s.rejectedIds = {"5"};
  const LocationsView view = presentLocations(s, idle);
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].id, "9");
  std::vector<std::pair<std::string, std::string>> reasons;
  for (const UnavailableRowView& row : view.unavailable)
    reasons.emplace_back(row.id, row.reason);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1", "Currently unavailable"},           {"2", "Currently unavailable"},
      {"3", "Currently unavailable"},           {"4", "Currently unavailable"},
      {"5", "Currently unavailable"},           {"6", "Windows check pending"},
      {"7", "Windows connection check failed"}, {"8", "Windows compatibility unverified"},
  };
  // Compared as an ordered list, so the group has to keep the catalog's order as well as give the
  // right reasons.
  EXPECT_EQ(reasons, expected);
  EXPECT_TRUE(view.showUnavailableGroup);
  EXPECT_EQ(view.unavailableTitle, "Unavailable locations (8)");
  EXPECT_EQ(view.unavailable[0].title, "Country 1 · City 1");

  // Without an evaluation instant the location's own clock decides.
  s.evaluatedAt.reset();
  s.rejectedIds.clear();
  *clock.now = 50s;
  // Location 4 is available until 100 s. At 50 s it has not lapsed, so its failed Windows check
  // becomes the reason; at 100 s the lapse takes over again. The models share the fixture's clock,
  // so neither step rebuilds them.
  EXPECT_EQ(unavailableReason(s, s.servers[3]), "Windows connection check failed");
  *clock.now = 100s;
  EXPECT_EQ(unavailableReason(s, s.servers[3]), "Currently unavailable");
}

TEST_F(LocationsPresenterTest, UnavailableGroupWithTheFavouritesFilterHoldsOnlyFavourites) {
  ServerModel down = location("2", "France", "Paris");
  down.catalogAvailable = false;
  ServerModel otherDown = location("3", "Spain", "Madrid");
  otherDown.catalogAvailable = false;
  ServersState s = state({location("1", "Germany", "Berlin"), down, otherDown});
  s.filter = ServerFilter::fav;
  // One favourite is offered and one is down, so each list should hold exactly one entry. Paris is
  // down but not a favourite and must drop out of the group.
  s.favouriteIds = {"3", "1"};
  const LocationsView view = presentLocations(s, idle);
  EXPECT_EQ(titles(view), std::vector<std::string>{"Germany · Berlin"});
  ASSERT_EQ(view.unavailable.size(), 1u);
  EXPECT_EQ(view.unavailable[0].id, "3");
}

TEST_F(LocationsPresenterTest, OddCatalogNamesPassThroughUnchanged) {
  const std::string longName(5000, 'W');
  const std::string rtl = "\u05D9\u05E8\u05D5\u05E9\u05DC\u05D9\u05DD";
  // A plain u followed by a combining diaeresis, not the single character ü. The title must keep
  // these two code points, so normalising names would fail the comparison.
  const std::string combining = "Zu\u0308rich";
  // The rising latencies 5, 6 and 7 keep the rows in the order given, so each index below refers
  // to a known location whatever its name.
  ServersState s = state({location("1", "", "", 5), location("2", longName, rtl, 6),
                          location("3", "Schweiz", combining, 7)});
  s.servers[0].countryCode = "";
  s.servers[1].countryCode = "zz";
  const LocationsView view = presentLocations(s, idle);
  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_EQ(view.rows[0].title, " · ");
  // The two spaces are expected: an empty city leaves nothing between the words of the tooltip.
  EXPECT_EQ(view.rows[0].favouriteTooltip, "Add  to favourites");
  EXPECT_EQ(view.rows[1].title, longName + " · " + rtl);
  EXPECT_EQ(view.rows[2].title, "Schweiz · " + combining);
}

TEST_F(LocationsPresenterTest, TapRules) {
  const ServerModel berlin = location("1", "Germany", "Berlin");
  ServersState s = state({berlin});
  using Action = LocationTap::Action;
  struct Case {
    const char* name;
    VpnStatus status;
    bool blocked;
    // Applied by rejecting the id rather than by moving the clock, so the rows of the table do not
    // affect one another.
    bool lapsed;
    Action action;
    bool goHome;
  };
  // A tap on an offered location selects it when disconnected and switches to it when connected,
  // and both lead home. A lapsed one asks for a refresh and stays on the page. A connection in
  // transition or with traffic held ignores the tap.
  const std::vector<Case> cases = {
      {"disconnected selects", VpnStatus::disconnected, false, false, Action::select, true},
      {"connected switches", VpnStatus::connected, false, false, Action::connect, true},
      {"lapsed refreshes and stays", VpnStatus::disconnected, false, true, Action::refresh, false},
      {"lapsed while connected", VpnStatus::connected, false, true, Action::refresh, false},
      {"connecting does nothing", VpnStatus::connecting, false, false, Action::none, false},
      {"disconnecting does nothing", VpnStatus::disconnecting, false, false, Action::none, false},
      {"unverified does nothing", VpnStatus::unverified, false, false, Action::none, false},
      {"held traffic does nothing", VpnStatus::connected, true, false, Action::none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VpnState vpn;
    vpn.status = c.status;
    vpn.networkBlocked = c.blocked;
    ServersState newest = s;
    if (c.lapsed) newest.rejectedIds = {"1"};
    // The code is given as "de" while the location holds "DE", so finding the location must not
    // depend on the case of the country code.
    const LocationTap tap = decideLocationTap(newest, vpn, "1", "de");
    EXPECT_EQ(tap.action, c.action);
    EXPECT_EQ(tap.goHome, c.goHome);
    // The server is filled in exactly when there is something to select or connect; for refresh
    // and none it must be empty, so callers should check the action first.
    EXPECT_EQ(tap.server.has_value(), c.action == Action::select || c.action == Action::connect);
  }
  // The location is looked up in the newest state: one that has gone since the list was drawn
  // is refreshed, never connected.
  *clock.now = 700s;
  // The clock is now past the 600 s limit, but the state still carries an evaluation instant of
  // 100 s. Judged by that older instant the location would pass, so the tap has to use the current
  // time.
  VpnState connected;
  connected.status = VpnStatus::connected;
  EXPECT_EQ(decideLocationTap(s, connected, "1", "DE").action, Action::refresh);
}

}  // namespace
}  // namespace quillmere::ui
