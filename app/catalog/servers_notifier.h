// The catalog controller: loads the catalog on first use and again on an interval taken from the
// catalog's own lifetime, re-evaluates availability every second, keeps the favourites, and serves
// the connection controller with revalidate and onServerUnavailable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/servers_state.h"
#include "core/async/timer.h"
#include "core/providers/provider_container.h"
#include "platform/preferences_store.h"

namespace quillmere::catalog {

inline constexpr const char* kFavouritesKey = "favouriteServers_guest";

class ServersNotifier : public providers::Notifier<ServersState>,
                        public std::enable_shared_from_this<ServersNotifier> {
 public:
  // The initial state. Takes the clock, loader and preferences from their providers, starts the
  // one-second tick and, just after it returns, the favourites read and a forced load. Disposal of
  // the provider stops everything; nothing is published afterwards.
  ServersState build(providers::Ref& ref) override;

  // Joins the running load, or starts one unless an unforced refresh comes within 5 seconds of the
  // last start. Never fails.
  async::Future<void> refresh(bool force = false);
  async::Future<std::optional<ServerModel>> revalidate(std::string id, std::string countryCode);
  async::Future<void> onServerUnavailable(const std::string& id);
  async::Future<void> toggleFavourite(const std::string& id);
  ServersState toggleSort();
  ServersState setSearch(std::string text);
  ServersState setFilter(ServerFilter filter);

  Duration refreshInterval() const { return refreshInterval_; }
  bool isDisposed() const { return disposed_; }

 private:
  void dispose();
  Duration now() const { return (*clock_)(); }
  void publish(ServersState next);
  void tick();
  async::Future<void> load();
  async::Future<void> loadFavourites();
  async::Future<void> storeFavourites(std::vector<std::string> ids);
  std::vector<std::string> rejectedIds() const;

  SharedClock clock_;
  CatalogLoader loader_;
  platform::PreferencesOpener preferences_;
  async::Timer ticker_;
  bool disposed_ = false;
  std::optional<async::Future<void>> inFlight_;
  std::optional<Duration> lastLoadStart_;
  Duration refreshInterval_ = std::chrono::seconds(60);
  std::vector<std::pair<std::string, std::optional<DateTime>>> rejected_;
};

inline const providers::NotifierProvider<ServersNotifier> serversProvider{"serversProvider"};

}  // namespace quillmere::catalog
