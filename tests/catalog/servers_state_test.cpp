/*
 * Checks the rules a catalog state applies to its own list: which locations are offered, when they
 * lapse, and how search, filter and ping order narrow or arrange them. stateOf() runs fixture
 * entries through the snapshot parser and copies the result into a state; tests then derive
 * variants with copyWith(). Two times matter: evaluatedAt, frozen in the state, and the manual
 * clock, which states already built keep reading.
 */
#include <gtest/gtest.h>

#include "catalog/servers_state.h"
#include "catalog_fixtures.h"

namespace quillmere::catalog {
namespace {

using namespace testing;

std::vector<std::string> ids(const std::vector<ServerModel>& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    out.push_back(m.id);
  return out;
}

struct ServersStateTest : ::testing::Test {
  ManualClock clock;

  // A valid state over the given entries, evaluated at parse time 0; lifetime 28 s.
  ServersState stateOf(json::Json entries) {
    // Parsing at 0 puts the expiry at exactly 28 s, the figure the expiry test steps around.
    CatalogSnapshot s =
        CatalogSnapshot::parse(replyOf(document(std::move(entries))), clock.clock(), Duration{0});
    ServersState state;
    return state.copyWith({.servers = s.servers,
                           .isLoading = false,
                           .totalServers = static_cast<std::int64_t>(s.servers.size()),
                           .snapshotValid = true,
                           .evaluatedAt = Duration{0},
                           .expiresElapsed = s.expiresElapsed,
                           .elapsedClock = clock.clock(),
                           .verifiedServerTime = s.serverDate});
  }
};

TEST_F(ServersStateTest, NothingIsOfferedBeforeALoadOrAfterAFailure) {
  // An unloaded state is not an expired one: it offers nothing and reports an issue, yet expired()
  // stays false.
  ServersState initial;
  EXPECT_TRUE(initial.eligible().empty());
  EXPECT_EQ(initial.availabilityIssue(), kAvailabilityIssue);
  EXPECT_FALSE(initial.expired());

  ServersState good = stateOf({goodEntry(1)});
  EXPECT_EQ(ids(good.eligible()), (std::vector<std::string>{"1"}));
  EXPECT_EQ(good.availabilityIssue(), std::nullopt);

  // An error hides the list without discarding it: servers keeps its one entry while eligible() is
  // empty.
  ServersState failed = good.copyWith({.error = "Load failed"});
  EXPECT_EQ(failed.servers.size(), 1u);
  EXPECT_TRUE(failed.eligible().empty());
  EXPECT_EQ(failed.availabilityIssue(), "Load failed");
  EXPECT_FALSE(failed.currentEligible("1", "DE"));
  // Every copy replaces the error; one made without an error has none.
  EXPECT_EQ(failed.copyWith({.isLoading = true}).error, std::nullopt);
}

// The catalog lapses at 28 s. With the clock at 29 s but evaluatedAt at 0, expired() and
// eligible() still answer for 0 s, while currentEligible() answers for 29 s.
TEST_F(ServersStateTest, ExpiryFollowsTheEvaluationInstant) {
  ServersState state = stateOf({goodEntry(1)});
  ASSERT_EQ(state.expiresElapsed, seconds(28));
  // With evaluatedAt set, the lists change only when the controller moves it.
  clock.set(seconds(29));
  EXPECT_FALSE(state.expired());
  EXPECT_EQ(state.eligible().size(), 1u);
  // currentEligible reads the live clock.
  EXPECT_FALSE(state.currentEligible("1", "DE"));
  ServersState ticked = state.copyWith({.evaluatedAt = seconds(29)});
  EXPECT_TRUE(ticked.expired());
  EXPECT_TRUE(ticked.eligible().empty());
  EXPECT_EQ(ticked.availabilityIssue(), kAvailabilityIssue);
  // Without evaluatedAt, the live clock decides.
  ServersState live = state;
  live.evaluatedAt.reset();
  EXPECT_TRUE(live.expired());
  // Expiry is worked out per call and not remembered, so setting the clock back to 27 s makes the
  // state valid again.
  clock.set(seconds(27));
  EXPECT_FALSE(live.expired());
}

TEST_F(ServersStateTest, RejectedPendingAndCountryRules) {
  json::Json pending = goodEntry(2, "fr", "Paris");
  pending["windows_compatibility_v1"] = "pending";
  ServersState state = stateOf({goodEntry(1), pending, goodEntry(3, "nl", "Amsterdam")});
  EXPECT_EQ(ids(state.eligible()), (std::vector<std::string>{"1", "3"}));
  EXPECT_FALSE(state.currentEligible("2", "FR"));
  ASSERT_TRUE(state.currentEligible("1", "de"));
  EXPECT_EQ(state.currentEligible("1", "de")->id, "1");
  EXPECT_FALSE(state.currentEligible("1", "NL"));
  // Rejection overrides good health: the id leaves eligible(), fails currentEligible() and its
  // ping reads -1.
  ServersState rejected = state.copyWith({.rejectedIds = std::vector<std::string>{"3"}});
  EXPECT_EQ(ids(rejected.eligible()), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(rejected.currentEligible("3", "NL"));
  EXPECT_EQ(rejected.effectivePing("3"), -1);
}

TEST_F(ServersStateTest, SearchMatchesNameOrCityOnly) {
  ServersState state = stateOf({goodEntry(1, "de", "Frankfurt"), goodEntry(2, "ch", "ZÜRICH"),
                                goodEntry(3, "us", "New York"), goodEntry(4, "zz", "Nowhere")});
  struct Case {
    const char* query;
    std::vector<std::string> found;
  };
  // Queries are trimmed and compared without regard to case, beyond ASCII too: "zürich" finds
  // "ZÜRICH". "german" matches through the country name Germany.
  const Case cases[] = {
      {"", {"1", "2", "3", "4"}},
      {"  FRANK ", {"1"}},
      {"zürich", {"2"}},
      {"german", {"1"}},
      {"stat", {"3"}},  // "United States"
      {"us", {}},       // the code itself is not searched
      {"de", {}},       // neither "Germany" nor "Frankfurt" holds "de"
      {"zz", {"4"}},    // the unknown code is its own country name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(state.copyWith({.searchQuery = c.query}).matching()), c.found);
  }
}

TEST_F(ServersStateTest, FilterAndPingOrder) {
  json::Json a = goodEntry(1);
  a["measured_latency_ms"] = 40;
  json::Json b = goodEntry(2);
  b.erase("measured_latency_ms");
  json::Json c = goodEntry(3);
  c["measured_latency_ms"] = 120;
  // Location 2 has no ping, 3 has 120 and 1 has 40. Ascending gives 40, 120, none; descending is
  // the exact reverse, so the unmeasured location comes first there.
  ServersState state = stateOf({b, c, a});
  EXPECT_EQ(ids(state.filtered()), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_EQ(ids(state.copyWith({.sortAscending = false}).filtered()),
            (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_TRUE(state.copyWith({.filter = ServerFilter::fav}).filtered().empty());
  // Id 9 is a favourite that the catalog lacks; it adds nothing to the list.
  EXPECT_EQ(ids(state
                    .copyWith({.filter = ServerFilter::fav,
                               .favouriteIds = std::vector<std::string>{"3", "9"}})
                    .filtered()),
            (std::vector<std::string>{"3"}));

  // A location that has gone offline by the live clock sorts after the online ones.
  json::Json shortLived = goodEntry(4);
  shortLived["measured_latency_ms"] = 5;
  shortLived["health_stale_after_seconds"] = 20;  // stale 8 s after the estimate
  ServersState mixed = stateOf({a, shortLived});
  EXPECT_EQ(ids(mixed.filtered()), (std::vector<std::string>{"4", "1"}));
  // At 9 s location 4 is past its 8 s limit, though the catalog itself holds until 28 s. It stays
  // listed but drops behind the 40 ms one, even with evaluatedAt still at 0.
  clock.set(seconds(9));
  EXPECT_EQ(ids(mixed.filtered()), (std::vector<std::string>{"1", "4"}));
}

}  // namespace
}  // namespace quillmere::catalog
