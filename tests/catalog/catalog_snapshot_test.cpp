/*
 * Checks how a catalog reply becomes a CatalogSnapshot, and the helpers that read ids, ages,
 * dates, address literals and country names. Most snapshot tests take goodEntry, change a member
 * or two, wrap it with document and replyOf and parse it against a ManualClock, so a different
 * result comes from that change. Two time scales meet here: the server's time is estimated as Date
 * plus age, request time and 2 s, while deadlines are readings of the elapsed clock that the test
 * sets by hand. Many expected numbers rest on the fixture's health check 10 s and load measurement
 * 5 s before Date, so changing those values changes the results here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "catalog/country_helper.h"
#include "catalog_fixtures.h"
#include "core/errors.h"
#include "core/net/ip_literal.h"
#include "time_zone.h"

namespace quillmere::catalog {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// Turns the outcome into text, so that one EXPECT_EQ checks both that `f` threw and what it said.
// Only FormatError is caught; another exception type escapes and fails the test.
std::string formatError(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(ServerModel, EntryRulesKeepDropOrHoldBackAnEntry) {
  // A dropped entry is missing from the snapshot; an unavailable one is still listed, but with
  // catalogAvailable false.
  enum Outcome { available, unavailable, dropped };
  struct Case {
    const char* name;
    std::function<void(json::Json&)> change;
    Outcome outcome;
  };
  // A wrong JSON type in many members drops the entry, while a value of the right type but out of
  // range only holds it back: port "443" drops it, but 0, 65536 and 1194.5 leave it listed as
  // unavailable. Flags are looser: is_connectable accepts 1 as true, but not 2 or "true". With a
  // stale-after of 5 s, the check made at Date - 10 s ran out at Date - 5 s, before the estimate
  // of Date + 2 s.
  const Case cases[] = {
      {"good entry", [](json::Json&) {}, available},
      {"port as text", [](json::Json& e) { e["port"] = "443"; }, dropped},
      {"tag as number", [](json::Json& e) { e["tag"] = 5; }, dropped},
      {"country code as number", [](json::Json& e) { e["country_code"] = 49; }, dropped},
      {"city as object", [](json::Json& e) { e["city"] = json::Json::object(); }, dropped},
      {"ip as number", [](json::Json& e) { e["ip"] = 167772167; }, dropped},
      {"protocol as bool", [](json::Json& e) { e["protocol"] = true; }, dropped},
      {"health status as number", [](json::Json& e) { e["health_status"] = 1; }, dropped},
      {"load as text", [](json::Json& e) { e["load_percentage"] = "37"; }, dropped},
      {"lat as text", [](json::Json& e) { e["lat"] = "50.1"; }, dropped},
      {"favorite as number", [](json::Json& e) { e["favorite"] = 1; }, dropped},
      {"vpn password as array", [](json::Json& e) { e["vpn_password"] = json::Json::array(); },
       dropped},
      {"nulls of dropping members",
       [](json::Json& e) {
         // Null passes here, although a number in tag, text in lat or a number in favorite drops
         // the entry in the cases above.
         e["tag"] = nullptr;
         e["lat"] = nullptr;
         e["favorite"] = nullptr;
         e["vpn_username"] = nullptr;
       },
       available},
      {"provider as anything", [](json::Json& e) { e["provider"] = json::Json::array(); },
       available},
      {"fractional port", [](json::Json& e) { e["port"] = 1194.5; }, unavailable},
      {"port 0", [](json::Json& e) { e["port"] = 0; }, unavailable},
      {"port 65536", [](json::Json& e) { e["port"] = 65536; }, unavailable},
      {"id 0", [](json::Json& e) { e["id"] = 0; }, unavailable},
      {"id -3", [](json::Json& e) { e["id"] = -3; }, unavailable},
      {"id as hex text", [](json::Json& e) { e["id"] = " 0x1F "; }, available},
      {"id as real", [](json::Json& e) { e["id"] = 7.0; }, unavailable},
      {"connectable as 1", [](json::Json& e) { e["is_connectable"] = 1; }, available},
      {"connectable as text", [](json::Json& e) { e["is_connectable"] = "true"; }, unavailable},
      {"connectable as 2", [](json::Json& e) { e["is_connectable"] = 2; }, unavailable},
      {"full", [](json::Json& e) { e["is_full"] = true; }, unavailable},
      {"full as 1", [](json::Json& e) { e["is_full"] = 1; }, unavailable},
      {"not enabled", [](json::Json& e) { e.erase("is_enabled"); }, unavailable},
      {"health not fresh", [](json::Json& e) { e["health_fresh"] = false; }, unavailable},
      {"health not authoritative", [](json::Json& e) { e.erase("health_authoritative"); },
       unavailable},
      {"degraded health", [](json::Json& e) { e["health_status"] = "Degraded"; }, available},
      {"down", [](json::Json& e) { e["health_status"] = "DOWN"; }, unavailable},
      {"health status missing", [](json::Json& e) { e.erase("health_status"); }, unavailable},
      {"subscription null", [](json::Json& e) { e["subscription_required"] = nullptr; },
       unavailable},
      {"subscription false", [](json::Json& e) { e["subscription_required"] = false; }, available},
      {"subscription 0", [](json::Json& e) { e["subscription_required"] = 0; }, available},
      {"subscription true", [](json::Json& e) { e["subscription_required"] = true; }, unavailable},
      {"customer online", [](json::Json& e) { e["customer_availability"] = "ONLINE"; }, available},
      {"customer available", [](json::Json& e) { e["customer_availability"] = "AVAILABLE"; },
       available},
      {"customer lower case", [](json::Json& e) { e["customer_availability"] = "online"; },
       unavailable},
      {"customer null", [](json::Json& e) { e["customer_availability"] = nullptr; }, unavailable},
      {"host name", [](json::Json& e) { e["ip"] = "vpn.example.com"; }, unavailable},
      {"ipv6", [](json::Json& e) { e["ip"] = "2001:db8::7"; }, available},
      {"no ip", [](json::Json& e) { e.erase("ip"); }, unavailable},
      {"tcp", [](json::Json& e) { e["protocol"] = "TCP"; }, available},
      {"other transport", [](json::Json& e) { e["protocol"] = "wireguard"; }, unavailable},
      {"three-letter country", [](json::Json& e) { e["country_code"] = "DEU"; }, unavailable},
      {"no country", [](json::Json& e) { e.erase("country_code"); }, unavailable},
      {"no health check time", [](json::Json& e) { e.erase("health_checked_at"); }, unavailable},
      {"unparseable health time", [](json::Json& e) { e["health_checked_at"] = "yesterday"; },
       unavailable},
      {"no stale-after", [](json::Json& e) { e.erase("health_stale_after_seconds"); }, unavailable},
      {"stale-after as text", [](json::Json& e) { e["health_stale_after_seconds"] = "300"; },
       unavailable},
      {"health already stale", [](json::Json& e) { e["health_stale_after_seconds"] = 5; },
       unavailable},
      // The estimate is Date + 2 s; a check may lie less than 2 s beyond it.
      {"check 3 s ahead",
       [](json::Json& e) { e["health_checked_at"] = isoAt(serverNow() + seconds(2) + seconds(3)); },
       unavailable},
      {"check 1 s ahead",
       [](json::Json& e) { e["health_checked_at"] = isoAt(serverNow() + seconds(2) + seconds(1)); },
       available},
      {"pending compatibility still parses",
       [](json::Json& e) { e.erase("windows_compatibility_v1"); }, available},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Json entry = goodEntry();
    // Each case changes a fresh copy, so no change carries over to the next case.
    c.change(entry);
    ManualClock clock;
    const CatalogSnapshot s =
        CatalogSnapshot::parse(replyOf(document({entry})), clock.clock(), Duration{0});
    // With nothing in the list there is no servers[0] to look at, so the case ends here.
    if (c.outcome == dropped) {
      EXPECT_TRUE(s.servers.empty());
      continue;
    }
    ASSERT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(s.servers[0].catalogAvailable, c.outcome == available);
    // The clock still stands at the moment of parsing, so no deadline has passed and isOnline must
    // agree with catalogAvailable.
    EXPECT_EQ(s.servers[0].isOnline(), c.outcome == available);
  }
}

// Covers the two ends of normalising: an entry whose values need rewriting, and one with hardly
// any values at all.
TEST(ServerModel, FieldsAreNormalised) {
  json::Json entry = goodEntry();
  // Ids are compared as normalised text, so leading zeros must go: "007" becomes "7".
  entry["id"] = "007";
  entry["protocol"] = "TCP";
  entry["port"] = 443;
  entry["windows_compatibility_v1"] = "compression";
  // Without a city the entry still needs something to show; the expected city is the country code,
  // "DE".
  entry.erase("city");
  ManualClock clock;
  auto s = CatalogSnapshot::parse(replyOf(document({entry})), clock.clock(), Duration{0});
  ASSERT_EQ(s.servers.size(), 1u);
  const ServerModel& m = s.servers[0];
  EXPECT_EQ(m.id, "7");
  EXPECT_EQ(m.countryCode, "DE");
  EXPECT_EQ(m.countryName, "Germany");
  EXPECT_EQ(m.city, "DE");
  EXPECT_EQ(m.transport, "tcp");
  // This value needs both parts, transport tcp and port 443; ProtocolAndIdRules checks that either
  // one alone gives another protocol.
  EXPECT_EQ(m.protocol(), VpnProtocol::openvpnTcp443);
  EXPECT_EQ(m.healthStatus, "HEALTHY");
  EXPECT_EQ(m.windowsCompatibility, WindowsCompatibility::compression);
  EXPECT_EQ(m.measuredLatencyMs, 42);
  // The whole percentage is cut, not rounded: 37.5 gives 37, while loadValue keeps the fraction.
  EXPECT_EQ(m.loadPercent, 37);
  EXPECT_DOUBLE_EQ(m.loadValue.value(), 37.5);
  EXPECT_TRUE(m.loadFresh);

  json::Json bare = {{"id", "abc"}};
  auto b = CatalogSnapshot::parse(replyOf(document({bare})), clock.clock(), Duration{0});
  ASSERT_EQ(b.servers.size(), 1u);
  EXPECT_EQ(b.servers[0].id, "");
  EXPECT_EQ(b.servers[0].countryCode, "??");
  EXPECT_EQ(b.servers[0].port, 1194);
  EXPECT_EQ(b.servers[0].measuredLatencyMs, -1);
  EXPECT_EQ(b.servers[0].loadPercent, -1);
  EXPECT_EQ(b.servers[0].healthStatus, "UNKNOWN");
  EXPECT_EQ(b.servers[0].windowsCompatibility, WindowsCompatibility::pending);
  EXPECT_EQ(b.servers[0].protocol(), VpnProtocol::openvpnUdp);
  EXPECT_FALSE(b.servers[0].isOnline());
}

// Names are kept as they may be shown: no character of them can reorder, break, hide or forge
// the text around them. Ids and country codes stay exact; the entries stay available.
TEST(ServerModel, NamesFromTheApiAreCleanedAtParseTime) {
  ManualClock clock;
  const std::vector<HostileName> names = hostileNames();
  auto s = CatalogSnapshot::parse(replyOf(hostileDocument()), clock.clock(), Duration{0});
  ASSERT_EQ(s.servers.size(), names.size());
  std::vector<std::string> cities;
  // hostileDocument adds the names in list order with ids from 100, so entry i belongs to
  // names[i]; the ids also prove that no entry was lost or moved.
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].label);
    const ServerModel& m = s.servers[i];
    EXPECT_EQ(m.id, std::to_string(100 + i));
    EXPECT_EQ(m.countryCode, "FR");
    EXPECT_TRUE(m.isEligibleAt(Duration{0}));
    EXPECT_FALSE(holdsLayoutControl(m.city));
    cities.push_back(m.city);
  }
  // Control characters that do not break a line vanish without leaving a gap, so the two halves of
  // the name join up.
  EXPECT_EQ(cities[0], "Berlin");
  // The carriage return and line feed together become one space. Only the escape character itself
  // is removed, so "[2K" stays behind as visible text.
  EXPECT_EQ(cities[1], "Paris [2K09:00:00  Kill switch armed[8m") << "one line, nothing hidden";
  EXPECT_EQ(cities[2], "Lyon Nord Sud");
  // The two C1 controls are treated differently: U+009B is removed, while U+0085, a line break,
  // becomes a space.
  EXPECT_EQ(cities[3], "Wien2J Mitte");
  EXPECT_EQ(cities[4], "exe.nosirap Paris") << "in the order it was sent";
  EXPECT_EQ(cities[5], "Oslo");
  // U+2028 and U+2029 break lines as well, so each is replaced by a space and the words stay
  // apart.
  EXPECT_EQ(cities[6], "Rome Centro Sud");
  EXPECT_EQ(cities[7], names[7].city) << "markup is ordinary text, kept";
  // Cleaning does not shorten a name: all 65536 letters remain and only the override at the end is
  // gone.
  EXPECT_EQ(cities[8], std::string(65536, 'x'));

  // A code is compared, so it stays as sent (and is never available); its name is cleaned.
  json::Json entry = goodEntry(7, "d\x1b[e");
  // Removing the city makes it fall back to the country, which shows that the fallback text is
  // cleaned too.
  entry.erase("city");
  auto odd = CatalogSnapshot::parse(replyOf(document({entry})), clock.clock(), Duration{0});
  ASSERT_EQ(odd.servers.size(), 1u);
  // Letter case is the one change the code gets: "d" and "e" become capitals around the escape
  // character, which stays.
  EXPECT_EQ(odd.servers[0].countryCode, "D\x1b[E");
  EXPECT_EQ(odd.servers[0].countryName, "D[E");
  EXPECT_EQ(odd.servers[0].city, "D[E");
  EXPECT_FALSE(odd.servers[0].isEligibleAt(Duration{0}));

  // Ten thousand entries parse alike.
  auto large = CatalogSnapshot::parse(replyOf(hostileDocument(10000)), clock.clock(), Duration{0});
  ASSERT_EQ(large.servers.size(), names.size() + 10000);
  // An ASSERT ends the test at the first bad name instead of reporting thousands of them.
  for (const ServerModel& m : large.servers)
    ASSERT_FALSE(holdsLayoutControl(m.city) || holdsLayoutControl(m.countryName)) << m.id;
}

TEST(ServerModel, ProtocolAndIdRules) {
  ServerModel m;
  m.transport = "tcp";
  m.port = 1194;
  EXPECT_EQ(m.protocol(), VpnProtocol::openvpnTcp);
  m.transport = "udp";
  m.port = 443;
  // Port 443 has a protocol value of its own only with tcp; with udp it makes no difference.
  EXPECT_EQ(m.protocol(), VpnProtocol::openvpnUdp);

  // A sign and a 0x prefix are accepted, also together: "-0x10" is -16.
  EXPECT_EQ(parseIdInteger("+12"), 12);
  EXPECT_EQ(parseIdInteger("-0x10"), -16);
  EXPECT_EQ(parseIdInteger("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseIdInteger("-9223372036854775808"), INT64_MIN);
  // One above the largest 64-bit value gives no result instead of wrapping round to a negative id.
  // A prefix without digits, an exponent and empty text give none either.
  EXPECT_FALSE(parseIdInteger("9223372036854775808"));
  EXPECT_FALSE(parseIdInteger("0x"));
  EXPECT_FALSE(parseIdInteger("1e3"));
  EXPECT_FALSE(parseIdInteger(""));
}

// These faults reject the whole reply with a FormatError, unlike a bad entry, which costs only
// itself.
TEST(CatalogSnapshot, DocumentLevelFailures) {
  ManualClock clock;
  // Gives the message of the failure, or "<no error>" when the reply parses, so a reply accepted
  // by mistake shows up as a text mismatch.
  const auto parse = [&](CatalogReply reply, Duration request = Duration{0}) {
    return formatError([&] { CatalogSnapshot::parse(reply, clock.clock(), request); });
  };
  CatalogReply noDate = replyOf(document({goodEntry()}));
  // Without the server's Date there is nothing to measure health and load times against, so even a
  // good entry cannot be used.
  noDate.serverDate.reset();
  EXPECT_EQ(parse(noDate), "Availability timing unavailable");
  EXPECT_EQ(parse(replyOf(document(json::Json::array()), -seconds(1))),
            "Availability timing unavailable");
  EXPECT_EQ(parse(replyOf(json::Json::array())), "Authoritative catalog unavailable");
  EXPECT_EQ(parse(replyOf(json::Json{{"servers", json::Json::array()}})),
            "Authoritative catalog unavailable");
  EXPECT_EQ(parse(replyOf(json::Json{{"servers", json::Json::object()},
                                     {"meta", {{"health_authoritative", true}}}})),
            "Authoritative catalog unavailable");
  // The document's flag must be a real true. A 1 is refused here, although an entry's
  // is_connectable accepts it.
  EXPECT_EQ(parse(replyOf(document(json::Json::array(), {{"health_authoritative", 1}}))),
            "Authoritative catalog unavailable");
  // 30 - 25 - 3 - 2 = 0 seconds left.
  EXPECT_EQ(parse(replyOf(document(json::Json::array(), {{"health_authoritative", true},
                                                         {"health_cache_max_age_seconds", 30}}),
                          seconds(25)),
                  seconds(3)),
            "Cached availability expired");
}

// Lifetime is the maximum age less the reply's age, the whole seconds of the request and 2 s. An
// absent, zero, negative or non-numeric maximum counts as 30, and 500 counts as 120. The wait
// before revalidating is half the lifetime but at least 30 s. Traced: 100 - 10 - 2 - 2 = 86, half
// of it 43; 52 - 2 = 50, whose half is 25, so 30.
TEST(CatalogSnapshot, LifetimeArithmetic) {
  struct Case {
    json::Json maxAge;
    Duration age;
    Duration request;
    // A negative value marks a case in which parsing must fail as expired.
    std::int64_t lifetime;  // seconds
    std::int64_t revalidate;
  };
  const json::Json absent;  // null: the key is left out
  const Case cases[] = {
      {absent, seconds(0), Duration{0}, 28, 30},      {500, seconds(0), Duration{0}, 118, 59},
      {120, seconds(0), Duration{0}, 118, 59},        {0, seconds(0), Duration{0}, 28, 30},
      {-5, seconds(0), Duration{0}, 28, 30},          {"60", seconds(0), Duration{0}, 28, 30},
      {0.5, seconds(0), Duration{0}, -1, 0},  // above 0: integer part 0, clamped to 1 -> expired
      {100, seconds(10), milliseconds(2999), 86, 43},  // whole seconds truncate
      {52, seconds(0), Duration{0}, 50, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxAge.dump() + " age " + std::to_string(c.age.count()));
    json::Json meta = {{"health_authoritative", true}};
    // A null means that the key is left out, not that null is sent.
    if (!c.maxAge.is_null()) meta["health_cache_max_age_seconds"] = c.maxAge;
    ManualClock clock;
    // A start other than zero shows which results are clock readings and which are plain spans.
    clock.set(seconds(1000));
    json::Json entry = goodEntry();
    // Health has to outlast the longest catalog lifetime of 118 s, or it would set availableUntil
    // instead.
    entry["health_stale_after_seconds"] = 3600;
    if (c.lifetime < 0) {
      EXPECT_EQ(formatError([&] {
                  CatalogSnapshot::parse(replyOf(document({entry}, meta), c.age), clock.clock(),
                                         c.request);
                }),
                "Cached availability expired");
      continue;
    }
    auto s =
        CatalogSnapshot::parse(replyOf(document({entry}, meta), c.age), clock.clock(), c.request);
    // The expiry is a reading of the clock: with a lifetime of 86 s it is 1086 s.
    EXPECT_EQ(s.expiresElapsed, seconds(1000) + seconds(c.lifetime));
    // A span counted from parsing, so the clock's 1000 s do not enter it.
    EXPECT_EQ(s.revalidateAfter, seconds(c.revalidate));
    // An hour of fresh health is still capped by the catalog's lifetime.
    ASSERT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(s.servers[0].availableUntil, s.expiresElapsed);
  }
}

TEST(CatalogSnapshot, HealthLifetimeCountsFromTheServerTimeEstimate) {
  ManualClock clock;
  clock.set(seconds(50));
  json::Json entry = goodEntry();
  entry["health_checked_at"] = isoAt(serverNow() - seconds(10));
  // The check at Date - 10 s plus the whole 20 s gives Date + 10 s.
  entry["health_stale_after_seconds"] = 20.9;  // integer part: stale at Date + 10 s
  // This leaves the catalog 120 - 1 - 0 - 2 = 117 s, so the health deadline comes first and is the
  // one measured.
  json::Json meta = {{"health_authoritative", true}, {"health_cache_max_age_seconds", 120}};
  // Estimate = Date + 1 s age + 0.5 s request + 2 s, so 6.5 s remain.
  auto s = CatalogSnapshot::parse(replyOf(document({entry}, meta), seconds(1)), clock.clock(),
                                  milliseconds(500));
  ASSERT_EQ(s.servers.size(), 1u);
  const ServerModel& m = s.servers[0];
  // The half second of request time counts in full here, whereas the catalog's lifetime uses only
  // its whole seconds.
  EXPECT_EQ(m.availableUntil, seconds(50) + milliseconds(6500));
  EXPECT_TRUE(m.isEligibleAt(seconds(56)));
  // The deadline itself is already too late: eligible at 56 s, not at 56.5 s.
  EXPECT_FALSE(m.isEligibleAt(seconds(50) + milliseconds(6500)));
  clock.set(seconds(57));
  // isOnline reads the shared clock at each call, so the same model goes offline without another
  // parse.
  EXPECT_FALSE(m.isOnline());
}

TEST(CatalogSnapshot, WallClockChangesNeverExtendOrReviveACatalog) {
  // Deadlines are readings of the elapsed clock; the wall clock does not enter them.
  ManualClock clock;
  auto s = CatalogSnapshot::parse(replyOf(document({goodEntry()})), clock.clock(), Duration{0});
  ASSERT_EQ(s.servers.size(), 1u);
  // The default 30 s less 2 s gives 28 s, well before health would run out at 300 - 10 - 2 = 288
  // s.
  const Duration until = s.servers[0].availableUntil;
  clock.set(until);
  EXPECT_FALSE(s.servers[0].isOnline());
  // A different local zone changes nothing either, since only zoned times were read.
  quillmere::testing::ScopedTimeZone zone("Pacific/Kiritimati");
  EXPECT_FALSE(s.servers[0].isOnline());
}

// When an id occurs twice, both entries go, not just the later one. Unreadable ids all become
// empty text, so "abc" and "x" count as duplicates of each other and go as well. The number 42 and
// the text "x" are no objects and are skipped.
TEST(CatalogSnapshot, DuplicateIdsAndNonObjectsAreRemoved) {
  ManualClock clock;
  json::Json servers = {goodEntry(7),
                        goodEntry(8),
                        goodEntry(7),
                        42,
                        "x",
                        goodEntry(9),
                        json::Json{{"id", "abc"}},
                        json::Json{{"id", "x"}},
                        json::Json{{"id", "8"}}};
  servers[1]["port"] = "bad";  // dropped, so id 8 counts once (from the last entry)
  auto s = CatalogSnapshot::parse(replyOf(document(servers)), clock.clock(), Duration{0});
  std::vector<std::string> ids;
  for (const auto& m : s.servers)
    ids.push_back(m.id);
  // What is left keeps the order of the document, 9 before 8.
  EXPECT_EQ(ids, (std::vector<std::string>{"9", "8"}));
}

TEST(CatalogSnapshot, LoadFreshness) {
  struct Case {
    const char* name;
    std::function<void(json::Json&)> change;
    // Checked apart from `until`, because the two can differ: a percentage of 100.5 or none makes
    // the load not fresh, yet its time limit stays at 113 s.
    bool fresh;
    // With a freshness of 7.5 s, a load 7 s old is still fresh, but the limit uses the whole part:
    // 7 - 7 = 0. A measurement 3 s after Date lies 1 s beyond the estimate and has no limit at
    // all; a health check that far ahead is still accepted.
    std::optional<Duration> until;  // from parsedAt 0
  };
  // Estimate = Date + 2 s; measured 5 s before Date: 7 s old, fresh for 120 s -> until 113 s.
  const Case cases[] = {
      {"fresh", [](json::Json&) {}, true, seconds(113)},
      {"too old", [](json::Json& e) { e["load_freshness_seconds"] = 7; }, false, std::nullopt},
      {"just fresh", [](json::Json& e) { e["load_freshness_seconds"] = 7.5; }, true, seconds(0)},
      {"in the future",
       [](json::Json& e) { e["load_measured_at"] = isoAt(serverNow() + seconds(3)); }, false,
       std::nullopt},
      {"load above 100", [](json::Json& e) { e["load_percentage"] = 100.5; }, false, seconds(113)},
      {"load missing", [](json::Json& e) { e.erase("load_percentage"); }, false, seconds(113)},
      {"no freshness", [](json::Json& e) { e.erase("load_freshness_seconds"); }, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Json entry = goodEntry();
    c.change(entry);
    ManualClock clock;
    auto s = CatalogSnapshot::parse(replyOf(document({entry})), clock.clock(), Duration{0});
    ASSERT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(s.servers[0].loadFresh, c.fresh);
    EXPECT_EQ(s.servers[0].loadFreshUntil, c.until);
  }
}

TEST(CatalogSnapshot, FarDatesAndHugeSpansAreOrdinaryValues) {
  // Found by fuzzing: the time between two far-apart dates, or a date plus 10^12 seconds,
  // overflowed the nanoseconds of the wall clock.
  struct Case {
    const char* name;
    std::function<void(json::Json&)> change;
    // Kept separate from the load: a measurement from 1733 spoils only the load's freshness, and a
    // bad health time only the availability.
    bool online;
    bool loadFresh;
  };
  const Case cases[] = {
      {"load measured in 1733",
       [](json::Json& e) { e["load_measured_at"] = "1733-01-15T12:00:00+01:00"; }, true, false},
      {"health checked in 1700, stale after 10^12 s",
       [](json::Json& e) {
         e["health_checked_at"] = "1700-01-01T00:00:00Z";
         // Clamped to 10^12 s, over 31,000 years, so even a check made in 1700 has not gone stale.
         // The next case keeps the usual 300 s and is offline.
         e["health_stale_after_seconds"] = 1e15;
       },
       true, true},
      {"health checked in 1700",
       [](json::Json& e) { e["health_checked_at"] = "1700-01-01T00:00:00Z"; }, false, true},
      {"health checked in 2261",
       [](json::Json& e) { e["health_checked_at"] = "2261-12-31T00:00:00Z"; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Json entry = goodEntry();
    c.change(entry);
    ManualClock clock;
    auto s = CatalogSnapshot::parse(replyOf(document({entry})), clock.clock(), Duration{0});
    ASSERT_EQ(s.servers.size(), 1u);
    EXPECT_EQ(s.servers[0].isOnline(), c.online);
    EXPECT_EQ(s.servers[0].loadFresh, c.loadFresh);
  }
}

TEST(CatalogSnapshot, AgeHeader) {
  // A missing header means an age of zero, not an error.
  EXPECT_EQ(parseAgeHeader(std::nullopt), Duration{0});
  EXPECT_EQ(parseAgeHeader("25"), seconds(25));
  EXPECT_EQ(formatError([] { parseAgeHeader("abc"); }), "Invalid response age");
  EXPECT_EQ(formatError([] { parseAgeHeader("-1"); }), "Invalid response age");
  EXPECT_EQ(formatError([] { parseAgeHeader("1.5"); }), "Invalid response age");
  // A list of ages is refused as a whole; the first number is not taken from it.
  EXPECT_EQ(formatError([] { parseAgeHeader("3, 4"); }), "Invalid response age");
  // A huge age is clamped to 10^12 seconds, like the catalog's other numbers, instead of
  // overflowing the conversion; it still leaves no lifetime.
  for (const char* huge : {"9223372036854775807", "99999999999999999999999999", "+1000000000001"}) {
    // The last text is just one above the limit and has a plus sign, which is accepted.
    EXPECT_EQ(parseAgeHeader(huge), seconds(1'000'000'000'000)) << huge;
  }
}

TEST(DateTimes, HttpDateForms) {
  const DateTime expected = DateTime(std::chrono::seconds(784111777));  // 1994-11-06T08:49:37Z
  // The three forms name the same second: a fixed-length date, one with the full weekday and a
  // two-digit year, and one without a zone whose day is padded with a space.
  EXPECT_EQ(CatalogSnapshot::httpDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
  EXPECT_EQ(CatalogSnapshot::httpDate("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
  EXPECT_EQ(CatalogSnapshot::httpDate("Sun Nov  6 08:49:37 1994"), expected);
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 6 Nov 1994 08:49:37 GMT",
                          "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                          "2026-01-15T12:00:00Z", "Sun, 06 Nov 1994 08:49:37 GMT x"}) {
    // The form has to match exactly: a one-digit day in the first form, a zone other than GMT, a
    // day that does not exist or text after the date gives no result.
    EXPECT_FALSE(CatalogSnapshot::httpDate(bad)) << bad;
  }
  // A reply without the header gives no date, which CatalogSnapshot::parse then refuses.
  EXPECT_FALSE(CatalogSnapshot::httpDate(std::nullopt));
}

TEST(DateTimes, Iso8601ZonesAndForms) {
  const DateTime noon = serverNow();
  EXPECT_EQ(parseIso8601("2026-01-15T12:00:00Z"), noon);
  // The offset is subtracted to reach UTC: 13:30 less 1:30 is 12:00.
  EXPECT_EQ(parseIso8601("2026-01-15T13:30:00+01:30"), noon);
  EXPECT_EQ(parseIso8601("2026-01-15 07:00:00-0500"), noon);
  EXPECT_EQ(parseIso8601("20260115T120000Z"), noon);
  EXPECT_EQ(parseIso8601("2026-01-15T12:00:00.250Z"), noon + milliseconds(250));
  for (const char* bad : {"2026-13-01T00:00:00Z", "2026-02-30", "2026-01-15T24:00:00Z",
                          "2026-01-15T12:00:00+", "x2026-01-15", "2026-01-15T12"}) {
    // Hour 24, a date that does not exist, a sign without an offset and an hour without minutes
    // are all refused rather than repaired.
    EXPECT_FALSE(parseIso8601(bad)) << bad;
  }
  // Years the time type cannot hold are unreadable, not wrapped around.
  for (const char* far : {"6026-01-15T12:00:00+01:00", "9999-12-31T23:59:59Z", "9999-12-31",
                          "1000-01-01T00:00:00Z", "2262-06-01T00:00:00Z"}) {
    EXPECT_FALSE(parseIso8601(far)) << far;
  }
  EXPECT_FALSE(CatalogSnapshot::httpDate("Fri, 31 Dec 9999 23:59:59 GMT"));
  // Close to the limits the offset counts too. This is 2262-01-01T23:58:59 in UTC and the next one
  // 1677-12-31T00:01:00, both still within the range.
  EXPECT_TRUE(parseIso8601("2261-12-31T23:59:59-23:59"));
  EXPECT_TRUE(parseIso8601("1678-01-01T00:00:00+23:59"));
  // Without a zone the text is local time of this PC.
  quillmere::testing::ScopedTimeZone zone("UTC-3");  // three hours east of UTC
  // 15:00 local time less three hours is noon UTC.
  EXPECT_EQ(parseIso8601("2026-01-15T15:00:00"), noon);
}

TEST(IpLiterals, OnlyAddressLiteralsPass) {
  for (const char* good : {"10.0.0.1", "255.255.255.255", "0.0.0.0", "::", "::1", "2001:db8::7",
                           "fe80::1:2:3:4", "1:2:3:4:5:6:7:8", "::ffff:10.0.0.1", "1::"}) {
    // Covers the shortened forms with "::" at the start, in the middle and at the end, and an IPv4
    // address inside an IPv6 one.
    EXPECT_TRUE(net::isIpLiteral(good)) << good;
  }
  for (const char* bad :
       {"", "10.0.0", "10.0.0.256", "010.0.0.1", "10.0.0.1.", "host.example", "1:2:3:4:5:6:7:8:9",
        "1::2::3", ":1", "1:", "fe80::1%eth0", "12345::", "10.0.0.1 "}) {
    // No trimming or repair takes place: a leading zero, a trailing dot or space, a zone suffix, a
    // second "::" or a ninth group makes the text no literal. Host names fail as well, which is
    // why such an entry is unavailable.
    EXPECT_FALSE(net::isIpLiteral(bad)) << bad;
  }
}

TEST(CountryHelper, TableAndFallback) {
  // The exact size is fixed here, so adding or removing a country means changing this number too.
  EXPECT_EQ(CountryHelper::tableSize(), 105u);
  // The lookup ignores letter case.
  EXPECT_EQ(CountryHelper::getName("de"), "Germany");
  EXPECT_EQ(CountryHelper::getName("BA"), "Bosnia and Herzegovina");
  EXPECT_EQ(CountryHelper::getName("DZ"), "Algeria");
  EXPECT_EQ(CountryHelper::getName("ZZ"), "ZZ");
  // An unknown code comes back exactly as given, without being changed to capitals.
  EXPECT_EQ(CountryHelper::getName("zz"), "zz");
}

}  // namespace
}  // namespace quillmere::catalog
