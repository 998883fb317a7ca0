// The published catalog state and the lists derived from it. Every derived list is computed from
// the fields at each read.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/server_model.h"

namespace quillmere::catalog {

enum class ServerFilter { premium, fav };
enum class SortColumn { ping };

inline constexpr const char* kAvailabilityIssue =
    "Server availability could not be verified. Retry to load current servers.";

struct ServersState {
  std::vector<ServerModel> servers;
  std::string searchQuery;
  ServerFilter filter = ServerFilter::premium;
  bool isLoading = true;
  std::optional<std::string> error;
  std::optional<DateTime> lastUpdated;  // UTC
  std::int64_t totalServers = 0;
  std::vector<std::string> favouriteIds;  // a set in insertion order
  SortColumn sortColumn = SortColumn::ping;
  bool sortAscending = true;
  bool snapshotValid = false;
  std::optional<Duration> evaluatedAt;
  std::optional<Duration> expiresElapsed;
  SharedClock elapsedClock;
  std::optional<DateTime> verifiedServerTime;
  std::vector<std::string> rejectedIds;  // a set in insertion order

  // The fields a copy changes. `error` is replaced on every copy: a copy made without one has none.
  struct Changes {
    std::optional<std::vector<ServerModel>> servers{};
    std::optional<std::string> searchQuery{};
    std::optional<ServerFilter> filter{};
    std::optional<bool> isLoading{};
    std::optional<std::string> error{};
    std::optional<DateTime> lastUpdated{};
    std::optional<std::int64_t> totalServers{};
    std::optional<std::vector<std::string>> favouriteIds{};
    std::optional<bool> sortAscending{};
    std::optional<bool> snapshotValid{};
    std::optional<Duration> evaluatedAt{};
    std::optional<Duration> expiresElapsed{};
    std::optional<SharedClock> elapsedClock{};
    std::optional<DateTime> verifiedServerTime{};
    std::optional<std::vector<std::string>> rejectedIds{};
  };
  ServersState copyWith(Changes changes) const;

  bool expired() const;
  std::vector<ServerModel> eligible() const;
  std::optional<std::string> availabilityIssue() const;
  std::int64_t effectivePing(const std::string& id) const;
  std::vector<ServerModel> matching() const;
  std::vector<ServerModel> filtered() const;
  // The entries of filtered(), in its order, as pointers into `servers` (valid while this record
  // is), each with its effectivePing: a long list without a copy of its entries.
  struct Listed {
    const ServerModel* model = nullptr;
    std::int64_t ping = -1;
  };
  std::vector<Listed> filteredEntries() const;
  std::optional<ServerModel> currentEligible(const std::string& id,
                                             const std::string& countryCode) const;

  bool isFavourite(const std::string& id) const;
  bool isRejected(const std::string& id) const;

 private:
  std::optional<Duration> liveReading() const;
  Duration evaluationInstant() const;
  std::vector<const ServerModel*> eligibleRefs() const;
  std::vector<const ServerModel*> matchingRefs() const;
};

}  // namespace quillmere::catalog
