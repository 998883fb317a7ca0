#include "connection/recent_servers.h"

#include <algorithm>

#include "catalog/servers_notifier.h"
#include "platform/platform_providers.h"

namespace quillmere::connection {

namespace {

std::vector<std::string> withFirst(const std::string& id, const std::vector<std::string>& ids) {
  std::vector<std::string> next{id};
  for (const std::string& other : ids) {
    if (next.size() >= kRecentIdLimit) break;
    if (other != id) next.push_back(other);
  }
  return next;
}

}  // namespace

std::vector<std::string> RecentIdsNotifier::build(providers::Ref& ref) {
  preferences_ = ref.read(platform::preferencesProvider);
  loading_ = load();
  return {};
}

async::Future<void> RecentIdsNotifier::load() {
  auto self = shared_from_this();
  platform::PreferencesOpener opener = preferences_;
  // A failure to read leaves the list empty.
  std::shared_ptr<platform::PreferencesStore> store = co_await opener();
  std::vector<std::string> stored =
      store->getStringList(kRecentServersKey).value_or(std::vector<std::string>{});
  if (!mounted()) co_return;
  publish(std::move(stored));
}

async::Future<void> RecentIdsNotifier::add(std::string id) {
  auto self = shared_from_this();
  publish(withFirst(id, state()));
  if (loading_ && !loading_->isCompleted()) {
    // The stored list arrives later and replaces the state: put the id in front of it then, so
    // that the write below does not lose the stored history.
    try {
      co_await *loading_;
    } catch (...) {
      // The list stays what it is.
    }
    if (!mounted()) co_return;
    publish(withFirst(id, state()));
  }
  const std::vector<std::string> next = state();
  platform::PreferencesOpener opener = preferences_;
  try {
    std::shared_ptr<platform::PreferencesStore> store = co_await opener();
    co_await store->setStringList(kRecentServersKey, next);
  } catch (...) {
    // The state stays updated; the store keeps what it had.
  }
}

std::vector<RecentServer> recentEligibleServers(const std::vector<std::string>& ids,
                                                const std::vector<catalog::ServerModel>& eligible,
                                                const std::map<std::string, std::int64_t>& pings) {
  std::vector<RecentServer> out;
  for (const std::string& id : ids) {
    if (out.size() >= kRecentServerLimit) break;
    auto found = std::find_if(eligible.begin(), eligible.end(),
                              [&](const catalog::ServerModel& m) { return m.id == id; });
    if (found == eligible.end()) continue;
    if (!found->isEligibleAt()) continue;
    auto ping = pings.find(id);
    out.push_back({ping == pings.end() ? -1 : ping->second, *found});
  }
  return out;
}

std::vector<RecentServer> computeRecentServers(providers::Ref& ref) {
  const std::vector<std::string> ids = ref.watch(recentServerIdsProvider);
  const catalog::ServersState servers = ref.watch(catalog::serversProvider);
  const std::vector<catalog::ServerModel> eligible = servers.eligible();
  // The effective latency of an id is that of its first eligible location: emplace keeps the
  // first (asking the catalog per location would walk it once for each).
  std::map<std::string, std::int64_t> pings;
  for (const catalog::ServerModel& m : eligible)
    pings.emplace(m.id, m.measuredLatencyMs);
  return recentEligibleServers(ids, eligible, pings);
}

}  // namespace quillmere::connection
