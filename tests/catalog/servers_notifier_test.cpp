/*
 * Drives the catalog controller in virtual time, with loads that finish when the test says so. The
 * fixture puts the loop's elapsed clock, a hand-answered loader and an in-memory preferences store
 * into a provider container; start() then builds the controller and leaves its first load pending.
 * A test answers or fails the oldest pending load, lets the loop run so that the result is
 * published, and reads notifier->state(). Reloads, debounce and expiry share the loop's clock, so
 * times below are seconds since the start.
 */
#include <gtest/gtest.h>

#include <deque>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "catalog_fixtures.h"
#include "core/async/virtual_event_loop.h"
#include "core/errors.h"
#include "platform/memory_preferences_store.h"

namespace quillmere::catalog {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// A loader whose loads the test answers one by one.
struct FakeLoader {
  std::deque<async::Completer<CatalogReply>> pending;
  int calls = 0;
  // The returned function captures this, so the FakeLoader must outlive the container that holds
  // it; the fixture declares it before the container, so it is destroyed later.
  CatalogLoader loader() {
    return [this]() {
      ++calls;
      pending.emplace_back();
      return pending.back().future();
    };
  }
  void answer(json::Json entries, json::Json meta = {{"health_authoritative", true}}) {
    ASSERT_FALSE(pending.empty());
    // The copy completes the same future the loader handed out. It leaves the queue first, so a
    // load started in response is appended to a queue that no longer holds this one.
    auto c = pending.front();
    pending.pop_front();
    c.complete(replyOf(document(std::move(entries), std::move(meta))));
  }
  void fail() {
    ASSERT_FALSE(pending.empty());
    auto c = pending.front();
    pending.pop_front();
    c.completeError(TimeoutError("Availability timeout"));
  }
};

struct ServersNotifierTest : ::testing::Test {
  async::VirtualEventLoop loop;
  FakeLoader loader;
  std::shared_ptr<platform::MemoryPreferencesStore> store =
      std::make_shared<platform::MemoryPreferencesStore>();
  SharedClock clock =
      std::make_shared<const ElapsedClock>([this] { return loop.clock().elapsed(); });
  std::unique_ptr<providers::ProviderContainer> container;
  providers::ProviderSubscription subscription;
  std::shared_ptr<ServersNotifier> notifier;
  int published = 0;

  void start() {
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        catalogClockProvider.overrideWithValue(clock),
        catalogLoaderProvider.overrideWithValue(loader.loader()),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(store))});
    subscription = container->listen(
        serversProvider, [this](const ServersState*, const ServersState&) { ++published; });
    notifier = container->read(serversProvider.notifier());
    const ServersState& initial = notifier->state();
    EXPECT_TRUE(initial.isLoading);
    EXPECT_FALSE(initial.snapshotValid);
    loop.runUntilIdle();
  }
  void TearDown() override {
    subscription.close();
    // The container is null after the destruction test and already disposed after the disposal
    // test, so dispose() here may be the second call.
    if (container) container->dispose();
  }
};

TEST_F(ServersNotifierTest, FirstLoadPublishesTheCatalogAndFavourites) {
  store->preset(kFavouritesKey, json::Json::array({"7", "7", "9"}));
  start();
  EXPECT_EQ(loader.calls, 1);
  EXPECT_TRUE(notifier->state().isLoading);
  EXPECT_EQ(notifier->state().favouriteIds, (std::vector<std::string>{"7", "9"}));
  // Parsing must not happen at 0, or the expiry of 300 ms + 28 s could not be told from one
  // counted from the load's start.
  loop.advance(milliseconds(300));
  loader.answer({goodEntry(7), goodEntry(8)});
  loop.runUntilIdle();
  const ServersState& s = notifier->state();
  EXPECT_FALSE(s.isLoading);
  EXPECT_TRUE(s.snapshotValid);
  EXPECT_EQ(s.totalServers, 2);
  EXPECT_EQ(s.eligible().size(), 2u);
  EXPECT_EQ(s.lastUpdated, loop.clock().wallNow());
  EXPECT_EQ(s.verifiedServerTime, serverNow());
  // 28 s lifetime counted from the parse, not from the wall clock.
  EXPECT_EQ(s.expiresElapsed, milliseconds(300) + seconds(28));
  EXPECT_EQ(notifier->refreshInterval(), seconds(30));
}

// Load 1 starts at 0 s. A plain refresh at 3 s is dropped, a forced one starts load 2 at 3 s, and
// a plain one at 8 s, 5 s after that start, goes through.
TEST_F(ServersNotifierTest, RefreshJoinsOrDebounces) {
  start();
  loader.answer({goodEntry()});
  loop.advance(seconds(3));
  notifier->refresh();
  EXPECT_EQ(loader.calls, 1);  // 3 s after the last start
  auto forced = notifier->refresh(true);
  auto joined = notifier->refresh(true);
  auto plain = notifier->refresh();
  EXPECT_EQ(loader.calls, 2);
  EXPECT_TRUE(forced.sameAs(joined));
  EXPECT_TRUE(forced.sameAs(plain));
  EXPECT_TRUE(notifier->state().isLoading);
  // While it runs, the previous list stays visible.
  EXPECT_EQ(notifier->state().eligible().size(), 1u);
  loader.answer({goodEntry()});
  loop.runUntilIdle();
  EXPECT_TRUE(forced.isCompleted());
  loop.advance(seconds(5));
  notifier->refresh();
  EXPECT_EQ(loader.calls, 3);
}

// Load 1 fails at 0 s and load 2 starts at 60 s. It is answered at 62 s, yet load 3 comes at 60 +
// 30 = 90 s and not at 92 s: the last two checks fall at 89 s and 90 s.
TEST_F(ServersNotifierTest, AutomaticReloadsFollowTheCatalogLifetime) {
  start();
  // A failed first load keeps the 60-second interval.
  loader.fail();
  loop.runUntilIdle();
  EXPECT_EQ(notifier->state().error, kAvailabilityIssue);
  EXPECT_FALSE(notifier->state().snapshotValid);
  loop.advance(seconds(59));
  EXPECT_EQ(loader.calls, 1);
  loop.advance(seconds(1));
  EXPECT_EQ(loader.calls, 2);
  // 52 - 2 = 50 s of lifetime: revalidate after 30 s, counted from this load's start.
  loop.advance(seconds(2));
  loader.answer({goodEntry()},
                {{"health_authoritative", true}, {"health_cache_max_age_seconds", 52}});
  loop.runUntilIdle();
  EXPECT_EQ(notifier->state().error, std::nullopt);
  EXPECT_EQ(notifier->refreshInterval(), seconds(30));
  loop.advance(seconds(27));
  EXPECT_EQ(loader.calls, 2);
  loop.advance(seconds(1));
  EXPECT_EQ(loader.calls, 3);
}

// The catalog lapses at 28 s and the next reload is due at 30 s, so the checks at 28 s and 29 s
// see the tick's work alone.
TEST_F(ServersNotifierTest, TheTickExpiresTheCatalogWithoutALoad) {
  start();
  loader.answer({goodEntry()});
  loop.runUntilIdle();
  loop.advance(seconds(27));
  EXPECT_EQ(notifier->state().eligible().size(), 1u);
  EXPECT_EQ(notifier->state().evaluatedAt, seconds(27));
  loop.advance(seconds(1));
  EXPECT_TRUE(notifier->state().expired());
  EXPECT_TRUE(notifier->state().eligible().empty());
  EXPECT_EQ(notifier->state().availabilityIssue(), kAvailabilityIssue);
  // Moving the wall clock back changes nothing.
  loop.setWallClock(loop.clock().wallNow() - seconds(3600));
  loop.advance(seconds(1));
  EXPECT_TRUE(notifier->state().eligible().empty());
}

TEST_F(ServersNotifierTest, DisposalDuringALoadPublishesNothing) {
  start();
  const int before = published;
  container->dispose();
  loader.answer({goodEntry()});
  loop.advance(seconds(120));
  EXPECT_EQ(published, before);
  EXPECT_EQ(notifier->state().isLoading, true);
  EXPECT_EQ(loader.calls, 1);
  // No load will be answered here, so the future has to complete by itself, with an empty result.
  auto revalidated = notifier->revalidate("7", "DE");
  loop.runUntilIdle();
  ASSERT_TRUE(revalidated.isCompleted());
  EXPECT_FALSE(revalidated.get());
}

// The test gives up its references to the controller while the load is pending, then completes
// that load. No expectation follows the answer; a callback into the destroyed controller could
// show only as a crash or a sanitizer report.
TEST_F(ServersNotifierTest, DestroyingTheControllerMidLoadIsSafe) {
  start();
  subscription.close();
  container.reset();
  notifier.reset();
  loader.answer({goodEntry()});
  loop.advance(seconds(5));
}

TEST_F(ServersNotifierTest, RejectionsHoldALocationBackUntilFreshHealth) {
  start();
  loader.answer({goodEntry(7), goodEntry(8)});
  loop.runUntilIdle();
  loop.advance(seconds(1));

  // A report marks the id at once and starts a load although just 1 s has passed since the last
  // start. The repeated report finds the id already marked: it completes immediately, adds no
  // second entry and starts nothing.
  auto first = notifier->onServerUnavailable("7");
  auto second = notifier->onServerUnavailable("7");
  EXPECT_TRUE(second.isCompleted());
  EXPECT_EQ(loader.calls, 2);
  EXPECT_EQ(notifier->state().rejectedIds, (std::vector<std::string>{"7"}));
  EXPECT_FALSE(notifier->state().currentEligible("7", "DE"));

  // The same health check time keeps it back.
  loader.answer({goodEntry(7), goodEntry(8)});
  loop.runUntilIdle();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_EQ(notifier->state().rejectedIds, (std::vector<std::string>{"7"}));

  // A later one clears it; a location missing when it was reported clears on any health time.
  notifier->onServerUnavailable("99");
  json::Json fresh = goodEntry(7);
  // The rejection is weighed against health_checked_at, so this entry needs a later time than the
  // unchanged goodEntry(7) of the earlier replies.
  fresh["health_checked_at"] = isoAt(serverNow() - seconds(2));
  loader.answer({fresh, goodEntry(8), goodEntry(99)});
  loop.runUntilIdle();
  EXPECT_TRUE(notifier->state().rejectedIds.empty());
  ASSERT_TRUE(notifier->state().currentEligible("7", "de"));
}

TEST_F(ServersNotifierTest, RevalidateForcesALoadAndAnswersFromIt) {
  start();
  loader.answer({goodEntry(7)});
  loop.runUntilIdle();
  auto found = notifier->revalidate("7", "de");
  EXPECT_EQ(loader.calls, 2);
  json::Json gone = goodEntry(7);
  gone["is_connectable"] = false;
  loader.answer({gone});
  loop.runUntilIdle();
  ASSERT_TRUE(found.isCompleted());
  EXPECT_FALSE(found.get());
}

TEST_F(ServersNotifierTest, FavouritesAreStoredInOrder) {
  start();
  notifier->toggleFavourite("7");
  notifier->toggleFavourite("3");
  loop.runUntilIdle();
  EXPECT_EQ(store->getStringList(kFavouritesKey), (std::vector<std::string>{"7", "3"}));
  // Two toggles with no loop run between them: the first takes 7 out and leaves 3, the second
  // appends it and gives 3, 7. Both are written, so the store has seen 2 + 2 = 4 changes.
  notifier->toggleFavourite("7");
  notifier->toggleFavourite("7");
  loop.runUntilIdle();
  EXPECT_EQ(notifier->state().favouriteIds, (std::vector<std::string>{"3", "7"}));
  EXPECT_EQ(store->changes().size(), 4u);

  // A failed write reaches the caller through the future, but the new favourite stays in the
  // state; it is not rolled back.
  store->failChanges(true);
  auto failed = notifier->toggleFavourite("5");
  loop.runUntilIdle();
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(notifier->state().favouriteIds, (std::vector<std::string>{"3", "7", "5"}));

  EXPECT_FALSE(notifier->toggleSort().sortAscending);
  EXPECT_EQ(notifier->setSearch("ber").searchQuery, "ber");
  EXPECT_EQ(notifier->setFilter(ServerFilter::fav).filter, ServerFilter::fav);
}

}  // namespace
}  // namespace quillmere::catalog
