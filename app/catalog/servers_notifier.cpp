/*
 * Keeps the catalog state current and publishes each change as a modified copy of the last state.
 * build sets up the tick and queues the first load; later loads come from the tick, from refresh,
 * or from the connection side through revalidate and onServerUnavailable. refresh holds the
 * running load in inFlight_ so that callers share it, and load turns the reply into a snapshot or
 * an error. Once disposed_ is set, publish drops whatever arrives.
 */
#include "catalog/servers_notifier.h"

#include <algorithm>

#include "catalog/catalog_providers.h"
#include "core/errors.h"
#include "core/log/debug_log.h"

namespace quillmere::catalog {

using std::chrono::seconds;

ServersState ServersNotifier::build(providers::Ref& ref) {
  clock_ = ref.read(catalogClockProvider);
  loader_ = ref.read(catalogLoaderProvider);
  preferences_ = ref.read(platform::preferencesProvider);
  disposed_ = false;
  // A repeated build starts afresh, with no load to join, no last start and no rejections.
  inFlight_.reset();
  lastLoadStart_.reset();
  refreshInterval_ = seconds(60);
  rejected_.clear();
  // The callbacks hold weak pointers, so neither the timer nor a queued task keeps the notifier
  // alive.
  std::weak_ptr<ServersNotifier> weak = weak_from_this();
  ref.onDispose([weak]() {
    if (auto self = weak.lock()) self->dispose();
  });
  // Put off until build has returned, because both calls publish copies of state(), which build's
  // return value supplies.
  async::EventLoop::current().postMicrotask([weak]() {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    self->loadFavourites();
    self->refresh(true);
  });
  ticker_ = async::Timer::periodic(seconds(1), [weak]() {
    if (auto self = weak.lock()) self->tick();
  });
  return ServersState{};
}

void ServersNotifier::dispose() {
  // Cancelling the timer does not stop a load that is suspended; it finds this flag when it
  // resumes.
  disposed_ = true;
  ticker_.cancel();
}

void ServersNotifier::publish(ServersState next) {
  if (disposed_) return;
  setState(std::move(next));
}

std::vector<std::string> ServersNotifier::rejectedIds() const {
  std::vector<std::string> ids;
  ids.reserve(rejected_.size());
  for (const auto& [id, checkedAt] : rejected_)
    ids.push_back(id);
  return ids;
}

void ServersNotifier::tick() {
  if (disposed_) return;
  // copyWith clears the error unless it is handed on, hence the repeated .error here and in the
  // setters. The new evaluatedAt lets locations expire from the lists without a request.
  publish(state().copyWith({.error = state().error, .evaluatedAt = now()}));
  // The interval runs from the start of the last load, not its end.
  if (lastLoadStart_ && now() - *lastLoadStart_ >= refreshInterval_) refresh();
}

async::Future<void> ServersNotifier::refresh(bool force) {
  // Comes before the force check, so even a forced refresh joins a running load.
  if (inFlight_) return *inFlight_;
  if (disposed_) return async::Future<void>::done();
  if (!force && lastLoadStart_ && now() - *lastLoadStart_ < seconds(5)) {
    return async::Future<void>::done();
  }
  async::Future<void> running = load();
  // A load that ended without suspending has nothing left to join, so it is not stored.
  if (running.isCompleted()) return running;
  inFlight_ = running;
  std::weak_ptr<ServersNotifier> weak = weak_from_this();
  running.then([weak](const async::Future<void>& done) {
    auto self = weak.lock();
    // The comparison keeps a late callback from clearing a different load stored since.
    if (self && self->inFlight_ && self->inFlight_->sameAs(done)) self->inFlight_.reset();
  });
  return running;
}

async::Future<void> ServersNotifier::load() {
  // Holds the notifier alive while the coroutine is suspended.
  auto self = shared_from_this();
  lastLoadStart_ = now();
  publish(state().copyWith({.isLoading = true, .error = state().error, .evaluatedAt = now()}));
  bool failed = false;
  try {
    const CatalogReply reply = co_await loader_();
    // Covers the whole request, so the parser can allow for the time the reply took.
    const Duration requestDuration = now() - *lastLoadStart_;
    CatalogSnapshot snapshot = CatalogSnapshot::parse(reply, clock_, requestDuration);
    if (disposed_) co_return;
    refreshInterval_ = snapshot.revalidateAfter;
    // A rejection is lifted only by newer evidence: the location must be online with a later
    // health check than the one recorded. Rejected with a check of 12:00:00, it stays out while
    // replies repeat that time and returns with 12:00:30. If no time was recorded, any dated check
    // will do.
    std::erase_if(rejected_, [&](const auto& entry) {
      const auto& id = entry.first;
      const auto& recorded = entry.second;
      return std::any_of(snapshot.servers.begin(), snapshot.servers.end(),
                         [&](const ServerModel& m) {
                           return m.id == id && m.isOnline() && m.healthCheckedAt &&
                                  (!recorded || *recorded < *m.healthCheckedAt);
                         });
    });
    // Counted before the list is moved away; the initializers below run in order, so .totalServers
    // would otherwise see the emptied vector. Leaving out .error clears an earlier failure.
    const auto count = static_cast<std::int64_t>(snapshot.servers.size());
    publish(state().copyWith({
        .servers = std::move(snapshot.servers),
        .isLoading = false,
        .lastUpdated = async::EventLoop::current().clock().wallNow(),
        .totalServers = count,
        .snapshotValid = true,
        .evaluatedAt = now(),
        .expiresElapsed = snapshot.expiresElapsed,
        .elapsedClock = clock_,
        .verifiedServerTime = snapshot.serverDate,
        .rejectedIds = rejectedIds(),
    }));
  } catch (...) {
    failed = true;
  }
  // A failure ends here as state, not as an exception. The old servers stay stored, but
  // snapshotValid false hides them.
  if (failed && !disposed_) {
    publish(state().copyWith({.isLoading = false,
                              .error = std::string(kAvailabilityIssue),
                              .snapshotValid = false,
                              .evaluatedAt = now()}));
  }
}

async::Future<std::optional<ServerModel>> ServersNotifier::revalidate(std::string id,
                                                                      std::string countryCode) {
  // The arguments are taken by value and self is held because all are needed after the wait.
  auto self = shared_from_this();
  co_await refresh(true);
  if (disposed_) co_return std::nullopt;
  co_return state().currentEligible(id, countryCode);
}

async::Future<void> ServersNotifier::onServerUnavailable(const std::string& id) {
  const bool known = std::any_of(rejected_.begin(), rejected_.end(),
                                 [&](const auto& entry) { return entry.first == id; });
  // A repeated report for a rejected id starts no further load.
  if (known) return async::Future<void>::done();
  std::optional<DateTime> checkedAt;
  const auto& servers = state().servers;
  auto found = std::find_if(servers.begin(), servers.end(),
                            [&](const ServerModel& m) { return m.id == id; });
  // Remembers which health check proved wrong, for load to compare with later ones.
  if (found != servers.end()) checkedAt = found->healthCheckedAt;
  rejected_.emplace_back(id, checkedAt);
  // Published before the reload, so the location leaves the lists at once.
  publish(state().copyWith({.error = state().error, .rejectedIds = rejectedIds()}));
  return refresh(true);
}

async::Future<void> ServersNotifier::loadFavourites() {
  auto self = shared_from_this();
  std::vector<std::string> ids;
  bool readable = true;
  try {
    std::shared_ptr<platform::PreferencesStore> store = co_await preferences_();
    if (disposed_) co_return;
    for (std::string& id :
         store->getStringList(kFavouritesKey).value_or(std::vector<std::string>{})) {
      // Drops duplicates and keeps the first position of each id.
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
  } catch (const std::exception& e) {
    readable = false;
    log::write("Catalog", std::string("Favourites could not be read: ") + e.what());
  }
  // After a failed read the favourites in the state stay as they are.
  if (!readable || disposed_) co_return;
  publish(state().copyWith({.error = state().error, .favouriteIds = std::move(ids)}));
}

async::Future<void> ServersNotifier::toggleFavourite(const std::string& id) {
  std::vector<std::string> ids = state().favouriteIds;
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found != ids.end()) {
    ids.erase(found);
  } else {
    ids.push_back(id);
  }
  // The change shows before it is stored; the returned future completes with the write.
  publish(state().copyWith({.error = state().error, .favouriteIds = ids}));
  return storeFavourites(std::move(ids));
}

async::Future<void> ServersNotifier::storeFavourites(std::vector<std::string> ids) {
  auto self = shared_from_this();
  std::shared_ptr<platform::PreferencesStore> store = co_await preferences_();
  co_await store->setStringList(kFavouritesKey, ids);
}

ServersState ServersNotifier::toggleSort() {
  publish(state().copyWith({.error = state().error, .sortAscending = !state().sortAscending}));
  return state();
}

ServersState ServersNotifier::setSearch(std::string text) {
  publish(state().copyWith({.searchQuery = std::move(text), .error = state().error}));
  return state();
}

ServersState ServersNotifier::setFilter(ServerFilter filter) {
  publish(state().copyWith({.filter = filter, .error = state().error}));
  return state();
}

}  // namespace quillmere::catalog
