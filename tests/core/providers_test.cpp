/*
 * Checks how a provider container builds values on first read, caches them, rebuilds them when
 * something they watch changes, and disposes of them. The providers are shared constants, while
 * each container keeps its own values for them. The build counters and the list of disposals lie
 * outside the containers, so they must be reset between tests: the fixture does this for the
 * synchronous providers, the reload test for its own counter. Synchronous changes reach listeners
 * inside the call that makes them; asynchronous results need a turn of the fixture's loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/timer.h"
#include "core/async/virtual_event_loop.h"
#include "core/providers/provider_container.h"

namespace quillmere::providers {
namespace {

using async::Completer;
using async::Future;
using async::VirtualEventLoop;
using std::chrono::seconds;

struct Settings {
  bool killSwitch = false;
  int idleMinutes = 30;
};

// Publishes whole records: setKillSwitch copies the current one, changes one field and leaves the
// rest as it was. Sending an equal record with republish lets tests tell a publication from a
// change.
class SettingsNotifier : public Notifier<Settings> {
 public:
  Settings build(Ref&) override { return Settings{}; }
  void setKillSwitch(bool on) {
    Settings next = state();
    next.killSwitch = on;
    setState(next);
  }
  void republish() { setState(state()); }
};

inline const NotifierProvider<SettingsNotifier> settingsProvider{"settingsProvider"};
inline const StateProvider<int> counterProvider{"counterProvider", [](Ref&) { return 1; }};
inline int doubledBuilds = 0;
inline std::vector<std::string> disposed;
// Watching the counter ties this value to it, so a change there disposes of the present build and
// runs the function again. The disposal callback captures n by value and therefore names the build
// that ends: after the counter goes from 1 to 5, the list holds "doubled 1".
inline const Provider<int> doubledProvider{
    "doubledProvider", [](Ref& ref) {
      ++doubledBuilds;
      const int n = ref.watch(counterProvider);
      ref.onDispose([n] { disposed.push_back("doubled " + std::to_string(n)); });
      return n * 2;
    }};
inline int killSwitchWatcherBuilds = 0;
// Selecting one field narrows the dependency to that field, so a new record with the same flag
// leaves this value standing.
inline const Provider<std::string> killSwitchLabelProvider{
    "killSwitchLabelProvider", [](Ref& ref) {
      ++killSwitchWatcherBuilds;
      return ref.watch(settingsProvider.select([](const Settings& s) { return s.killSwitch; }))
                 ? std::string("on")
                 : std::string("off");
    }};

class ProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doubledBuilds = 0;
    killSwitchWatcherBuilds = 0;
    disposed.clear();
  }
  // A fixture member outlives the locals of the test body, so containers and completers are gone
  // before the loop is.
  VirtualEventLoop loop;
};

TEST_F(ProvidersTest, PlainProvidersAreLazyCachedAndRebuiltWhenAWatchedProviderChanges) {
  ProviderContainer container;
  EXPECT_EQ(doubledBuilds, 0);
  EXPECT_EQ(container.read(doubledProvider), 2);
  EXPECT_EQ(container.read(doubledProvider), 2);
  EXPECT_EQ(doubledBuilds, 1);

  std::vector<int> seen;
  ProviderSubscription sub =
      container.listen(doubledProvider, [&](const int* previous, const int& next) {
        seen.push_back(previous ? *previous : -1);
        seen.push_back(next);
      });
  // The rebuild and the notification both happen inside this call, with no turn of the loop: the
  // counter's step from 1 to 5 turns 2 into 10. The second build is this one, and the read that
  // follows uses its cached value.
  container.read(counterProvider.notifier())->setState(5);
  EXPECT_EQ(seen, (std::vector<int>{2, 10}));
  EXPECT_EQ(disposed, (std::vector<std::string>{"doubled 1"}));
  EXPECT_EQ(container.read(doubledProvider), 10);
  EXPECT_EQ(doubledBuilds, 2);
}

TEST_F(ProvidersTest, NotifierPublishesEveryRecordEvenAnEqualOne) {
  ProviderContainer container;
  int notifications = 0;
  std::vector<bool> values;
  ProviderSubscription sub = container.listen(
      settingsProvider,
      [&](const Settings* previous, const Settings& next) {
        ++notifications;
        if (previous == nullptr) values.push_back(next.killSwitch);
      },
      /*fireImmediately=*/true);
  // The immediate call is the first notification and has no previous value. The equal record and
  // the changed one add one each, which makes 3; after close the count stands still.
  EXPECT_EQ(notifications, 1);
  auto notifier = container.read(settingsProvider.notifier());
  EXPECT_EQ(notifier, container.read(settingsProvider.notifier()));
  notifier->republish();
  notifier->setKillSwitch(true);
  EXPECT_EQ(notifications, 3);
  EXPECT_TRUE(container.read(settingsProvider).killSwitch);
  sub.close();
  notifier->setKillSwitch(false);
  EXPECT_EQ(notifications, 3);
}

// A record read shared is the one published, and it stays as it was when newer ones follow.
TEST_F(ProvidersTest, ASharedReadKeepsItsRecordWhileNewerOnesArePublished) {
  ProviderContainer container;
  auto notifier = container.read(settingsProvider.notifier());
  const std::shared_ptr<const Settings> first = container.readShared(settingsProvider);
  EXPECT_FALSE(first->killSwitch);
  // This compares pointers: with nothing published in between, both reads give the same object.
  // Publishing later replaces the record and does not alter it in place, which is why first keeps
  // its false.
  EXPECT_EQ(first, container.readShared(settingsProvider));
  notifier->setKillSwitch(true);
  EXPECT_FALSE(first->killSwitch);
  EXPECT_TRUE(container.readShared(settingsProvider)->killSwitch);
}

TEST_F(ProvidersTest, AValuePublishedByAListenerReachesEveryListenerAfterTheChangeBeforeIt) {
  ProviderContainer container;
  auto counter = container.read(counterProvider.notifier());
  std::vector<std::vector<std::string>> heard(3);
  std::vector<ProviderSubscription> subs;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    subs.push_back(container.listen(counterProvider, [&, i](const int* previous, const int& next) {
      // Dereferencing previous is sound here because these listeners are not fired on registration
      // and so hear of real changes alone.
      heard[i].push_back(std::to_string(*previous) + ">" + std::to_string(next));
      // The first listener answers 2 with 3 while it is being told of the change to 2.
      if (i == 0 && next == 2) counter->setState(3);
      // The stored value moves to 3 at once, so even the listeners still being told of 1>2 read 3.
      // The notification of 3, however, waits until the round for 2 is over; otherwise the later
      // listeners would hear 2>3 before 1>2.
      EXPECT_EQ(container.read(counterProvider), 3) << "reads give the newest value";
    }));
  }
  counter->setState(2);
  for (const auto& pairs : heard)
    EXPECT_EQ(pairs, (std::vector<std::string>{"1>2", "2>3"}));
}

TEST_F(ProvidersTest, WatchingASelectedPartRebuildsOnlyWhenThePartChanges) {
  ProviderContainer container;
  std::vector<std::string> labels;
  ProviderSubscription sub = container.listen(
      killSwitchLabelProvider,
      [&](const std::string*, const std::string& next) { labels.push_back(next); });
  auto notifier = container.read(settingsProvider.notifier());
  // Both records carry the flag as false, so the label is not rebuilt. Turning the flag on causes
  // the second build, and the equal record after it causes none.
  notifier->republish();
  notifier->republish();
  EXPECT_EQ(killSwitchWatcherBuilds, 1);
  notifier->setKillSwitch(true);
  notifier->republish();
  EXPECT_EQ(killSwitchWatcherBuilds, 2);
  EXPECT_EQ(labels, (std::vector<std::string>{"on"}));
}

TEST_F(ProvidersTest, OverridesReplaceAProviderInOneContainerOnly) {
  // The doubled provider is not overridden itself, but it reads the counter of its own container:
  // 21 * 2 gives 42 here, while the plain container still gets 1 * 2.
  ProviderContainer overridden({counterProvider.overrideWith([](Ref&) { return 21; })});
  ProviderContainer plain;
  EXPECT_EQ(overridden.read(doubledProvider), 42);
  EXPECT_EQ(plain.read(doubledProvider), 2);
  // A fixed value stands in for the result, so it comes back as 7 and is not doubled.
  ProviderContainer fixed({doubledProvider.overrideWithValue(7)});
  EXPECT_EQ(fixed.read(doubledProvider), 7);
}

inline int readinessChecks = 0;
// Points to a completer on the stack of the running test. It must be set before the provider
// builds, since the build dereferences it, and it is exchanged before an invalidation so that each
// build waits on its own completer.
inline Completer<std::string>* pendingCheck = nullptr;
inline const FutureProvider<std::string> readinessProvider{"readinessProvider",
                                                           [](Ref&) -> Future<std::string> {
                                                             ++readinessChecks;
                                                             return pendingCheck->future();
                                                           }};

TEST_F(ProvidersTest, AsyncProviderKeepsThePreviousResultWhileItReloads) {
  readinessChecks = 0;
  Completer<std::string> first;
  pendingCheck = &first;
  ProviderContainer container;
  std::vector<std::string> seen;
  ProviderSubscription sub = container.listen(
      readinessProvider,
      [&](const AsyncValue<std::string>*, const AsyncValue<std::string>& v) {
        // A loading value can still carry the earlier result, so loading has to be tested first;
        // otherwise a reload would look like a finished value.
        seen.push_back(v.isLoading() ? (v.hasValue() ? "reloading " + v.value() : "loading")
                                     : (v.hasError() ? "error" : v.value()));
      },
      true);
  first.complete("available");
  loop.runUntilIdle();

  Completer<std::string> second;
  pendingCheck = &second;
  container.invalidate(readinessProvider);
  EXPECT_TRUE(container.read(readinessProvider).isLoading());
  EXPECT_EQ(container.read(readinessProvider).value(), "available");
  second.completeError(StateError("serviceQuery"));
  loop.runUntilIdle();
  const AsyncValue<std::string> last = container.read(readinessProvider);
  ASSERT_TRUE(last.hasError());
  EXPECT_EQ(describeException(last.error()), "serviceQuery");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"loading", "available", "reloading available", "error"}));
  EXPECT_EQ(readinessChecks, 2);
}

TEST_F(ProvidersTest, AResultOfAnOlderBuildIsDropped) {
  Completer<std::string> slow;
  Completer<std::string> fast;
  pendingCheck = &slow;
  ProviderContainer container;
  (void)container.read(readinessProvider);
  pendingCheck = &fast;
  container.invalidate(readinessProvider);
  (void)container.read(readinessProvider);
  fast.complete("new");
  // The older check finishes last, yet "old" must not replace "new": the invalidation has cut the
  // first build off from the provider.
  slow.complete("old");
  loop.runUntilIdle();
  EXPECT_EQ(container.read(readinessProvider).value(), "new");
}

class UpdateChecker : public AsyncNotifier<int> {
 public:
  Future<int> build(Ref& ref) override {
    // The count is a member of the notifier, which survives a rebuild, so it goes on from 1 to 2
    // after the invalidation.
    ++runs;
    // The timer starts before the first suspension, so the six hours run from the start of the
    // build. The disposal callback shares ownership and keeps it running once the coroutine has
    // ended, as a Timer that is destroyed is cancelled. Its callback holds ref by reference and
    // relies on ref outliving it.
    auto timer = std::make_shared<async::Timer>(
        async::Timer::once(std::chrono::hours(6), [&ref] { ref.invalidateSelf(); }));
    ref.onDispose([timer] { timer->cancel(); });
    co_await async::delay(seconds(1));
    co_return runs;
  }
  int runs = 0;
};
inline const AsyncNotifierProvider<UpdateChecker> updateProvider{"updateProvider"};

TEST_F(ProvidersTest, AsyncNotifierRechecksWhenItsOwnTimerInvalidatesIt) {
  ProviderContainer container;
  ProviderSubscription sub =
      container.listen(updateProvider, [](const AsyncValue<int>*, const AsyncValue<int>&) {});
  loop.advance(seconds(1));
  EXPECT_EQ(container.read(updateProvider).value(), 1);
  loop.advance(std::chrono::hours(6) - seconds(1));  // the timer started with the first build
  // Virtual time is now exactly 6 h: the first timer has fired and the second build is within its
  // one-second delay, so the old result 1 is still readable.
  EXPECT_TRUE(container.read(updateProvider).isLoading());
  EXPECT_EQ(container.read(updateProvider).value(), 1);
  loop.advance(seconds(1));
  EXPECT_EQ(container.read(updateProvider).value(), 2);
  EXPECT_EQ(loop.pendingTimerCount(), 1u) << "each build's timer is cancelled when it is disposed";
}

TEST_F(ProvidersTest, DisposingTheContainerDisposesEveryProviderAndUnmountsNotifiers) {
  // The notifier and the subscription are declared outside the block so that they outlive the
  // container and can be used after it is destroyed.
  std::shared_ptr<SettingsNotifier> notifier;
  ProviderSubscription outlives;
  {
    ProviderContainer container;
    (void)container.read(doubledProvider);
    notifier = container.read(settingsProvider.notifier());
    outlives = container.listen(counterProvider, [](const int*, const int&) {});
    ProviderSubscription updates =
        container.listen(updateProvider, [](const AsyncValue<int>*, const AsyncValue<int>&) {});
    container.dispose();
    EXPECT_EQ(disposed, (std::vector<std::string>{"doubled 1"}));
    EXPECT_THROW(container.read(doubledProvider), StateError);
    EXPECT_FALSE(notifier->mounted());
  }
  notifier->setKillSwitch(true);  // publishes nowhere
  outlives.close();               // safe after the container is gone
  // Seven hours pass both the one-second delay of the interrupted build and its six-hour recheck,
  // so a timer or coroutine left behind would run here, after the container is gone.
  loop.advance(std::chrono::hours(7));
}

// The function refers to its own provider, which works because it runs on a read and not during
// initialization. That read finds the build already under way and throws instead of recursing
// without end.
inline const Provider<int> selfProvider{"selfProvider",
                                        [](Ref& ref) { return ref.watch(selfProvider) + 1; }};

TEST_F(ProvidersTest, ADependencyCycleIsAStateError) {
  ProviderContainer container;
  EXPECT_THROW(container.read(selfProvider), StateError);
}

}  // namespace
}  // namespace quillmere::providers
