// The recent locations: the ids of the last locations connected to (kept under "recentServers"),
// and the at most two of them that are still eligible, with their ping.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/server_model.h"
#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "platform/preferences_store.h"

namespace quillmere::connection {

inline constexpr const char* kRecentServersKey = "recentServers";
inline constexpr std::size_t kRecentIdLimit = 5;
inline constexpr std::size_t kRecentServerLimit = 2;

struct RecentServer {
  std::int64_t effectivePing = -1;
  catalog::ServerModel server;
  bool operator==(const RecentServer&) const = default;
};

// The recent ids, most recent first. Building yields an empty list and starts reading the stored
// one, which replaces it shortly after.
class RecentIdsNotifier : public providers::Notifier<std::vector<std::string>>,
                          public std::enable_shared_from_this<RecentIdsNotifier> {
 public:
  std::vector<std::string> build(providers::Ref& ref) override;

  // Puts `id` first (at most five ids remain), publishes at once and stores the list. An id added
  // before the stored list has been read is put in front of that list once it arrives, so the
  // stored history is kept.
  async::Future<void> add(std::string id);

 private:
  async::Future<void> load();
  void publish(std::vector<std::string> ids) { setState(std::move(ids)); }

  platform::PreferencesOpener preferences_;
  std::optional<async::Future<void>> loading_;
};

inline const providers::NotifierProvider<RecentIdsNotifier> recentServerIdsProvider{
    "recentServerIdsProvider"};

// `ids` in order, skipping those no eligible location has, keeping those eligible now, at most two.
std::vector<RecentServer> recentEligibleServers(const std::vector<std::string>& ids,
                                                const std::vector<catalog::ServerModel>& eligible,
                                                const std::map<std::string, std::int64_t>& pings);

// Recomputed whenever the recent ids or the catalog change.
std::vector<RecentServer> computeRecentServers(providers::Ref& ref);
inline const providers::Provider<std::vector<RecentServer>> recentServersProvider{
    "recentServersProvider", computeRecentServers};

}  // namespace quillmere::connection
