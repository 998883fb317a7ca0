/*
 * Derives the lists and answers shown to the user from one catalog state, without changing it.
 * eligibleRefs is the common gate: matchingRefs narrows its result by the search text, and
 * filteredEntries then applies the favourites filter and sorts. These work with pointers into
 * servers, valid only while this state lives unchanged, whereas eligible, matching and filtered
 * return copies. The lists are judged at evaluatedAt, but currentEligible reads the live clock.
 */
#include "catalog/servers_state.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "catalog/search_text.h"
#include "core/text/text.h"

namespace quillmere::catalog {

namespace {

// An absent change leaves the field as it was.
template <class T>
void take(T& field, std::optional<T>& change) {
  if (change) field = std::move(*change);
}

bool contains(const std::vector<std::string>& set, const std::string& id) {
  return std::find(set.begin(), set.end(), id) != set.end();
}

std::vector<ServerModel> copies(const std::vector<const ServerModel*>& refs) {
  std::vector<ServerModel> out;
  out.reserve(refs.size());
  for (const ServerModel* m : refs)
    out.push_back(*m);
  return out;
}

}  // namespace

ServersState ServersState::copyWith(Changes c) const {
  ServersState s = *this;
  take(s.servers, c.servers);
  take(s.searchQuery, c.searchQuery);
  take(s.filter, c.filter);
  take(s.isLoading, c.isLoading);
  // The exception to the rule: the error is always replaced, so a caller that leaves it out clears
  // it.
  s.error = std::move(c.error);
  // Fields that are themselves optional can be set here but not emptied, since an absent value
  // means no change.
  if (c.lastUpdated) s.lastUpdated = c.lastUpdated;
  take(s.totalServers, c.totalServers);
  take(s.favouriteIds, c.favouriteIds);
  take(s.sortAscending, c.sortAscending);
  take(s.snapshotValid, c.snapshotValid);
  if (c.evaluatedAt) s.evaluatedAt = c.evaluatedAt;
  if (c.expiresElapsed) s.expiresElapsed = c.expiresElapsed;
  take(s.elapsedClock, c.elapsedClock);
  if (c.verifiedServerTime) s.verifiedServerTime = c.verifiedServerTime;
  take(s.rejectedIds, c.rejectedIds);
  return s;
}

std::optional<Duration> ServersState::liveReading() const {
  if (elapsedClock && *elapsedClock) return (*elapsedClock)();
  return std::nullopt;
}

// Prefers the recorded instant, so that repeated calls on one state agree; without it, the live
// clock or zero serves.
Duration ServersState::evaluationInstant() const {
  if (evaluatedAt) return *evaluatedAt;
  return liveReading().value_or(Duration{0});
}

// A state without a deadline does not expire; reaching the deadline exactly counts as expired.
bool ServersState::expired() const {
  if (!expiresElapsed) return false;
  return evaluationInstant() >= *expiresElapsed;
}

bool ServersState::isFavourite(const std::string& id) const {
  return contains(favouriteIds, id);
}
bool ServersState::isRejected(const std::string& id) const {
  return contains(rejectedIds, id);
}

// Returns nothing at all for an invalid, failed or expired snapshot; otherwise keeps catalog order
// and passes only verified, unrejected locations that are within their own deadline.
std::vector<const ServerModel*> ServersState::eligibleRefs() const {
  std::vector<const ServerModel*> out;
  if (!snapshotValid || error) return out;
  if (expiresElapsed && evaluationInstant() >= *expiresElapsed) return out;
  std::unordered_set<std::string> rejected(rejectedIds.begin(), rejectedIds.end());
  out.reserve(servers.size());
  for (const ServerModel& m : servers) {
    if (m.windowsCompatibility != WindowsCompatibility::verified) continue;
    if (!rejected.empty() && rejected.count(m.id) != 0) continue;
    // Passing evaluatedAt judges every location at the same instant; when it is absent, each one
    // reads its own clock.
    if (!m.isEligibleAt(evaluatedAt)) continue;
    out.push_back(&m);
  }
  return out;
}

std::vector<ServerModel> ServersState::eligible() const {
  return copies(eligibleRefs());
}

// A stored error takes precedence over the general text for an invalid or expired snapshot.
std::optional<std::string> ServersState::availabilityIssue() const {
  if (error) return error;
  if (snapshotValid && !expired()) return std::nullopt;
  return std::string(kAvailabilityIssue);
}

// -1 stands both for a location that is not eligible and for one without a measured latency.
std::int64_t ServersState::effectivePing(const std::string& id) const {
  for (const ServerModel* m : eligibleRefs()) {
    if (m->id == id) return m->measuredLatencyMs;
  }
  return -1;
}

std::vector<const ServerModel*> ServersState::matchingRefs() const {
  std::vector<const ServerModel*> all = eligibleRefs();
  // Both sides are lowered the same way, so " ZÜR" finds the city "Zürich". A blank query matches
  // everything.
  const std::string q = searchLower(text::trim(searchQuery));
  if (q.empty()) return all;
  std::vector<const ServerModel*> out;
  for (const ServerModel* m : all) {
    if (searchLower(m->countryName).find(q) != std::string::npos ||
        searchLower(m->city).find(q) != std::string::npos) {
      out.push_back(m);
    }
  }
  return out;
}

std::vector<ServerModel> ServersState::matching() const {
  return copies(matchingRefs());
}

std::vector<ServersState::Listed> ServersState::filteredEntries() const {
  const std::vector<const ServerModel*> eligibleList = eligibleRefs();
  // effectivePing is the latency of the first eligible location with the id.
  std::unordered_map<std::string_view, std::int64_t> ping;
  // The keys are views of the ids inside servers, so no text is copied.
  ping.reserve(eligibleList.size());
  for (const ServerModel* m : eligibleList)
    ping.emplace(m->id, m->measuredLatencyMs);

  std::vector<const ServerModel*> list = matchingRefs();
  if (filter == ServerFilter::fav) {
    std::unordered_set<std::string> favourites(favouriteIds.begin(), favouriteIds.end());
    std::erase_if(list, [&](const ServerModel* m) { return favourites.count(m->id) == 0; });
  }
  // Sort values are read once per location: isOnline follows the live clock, and a change in
  // mid-sort would make the comparison inconsistent.
  struct Keyed {
    Listed entry;
    bool online;
    std::int64_t key;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (const ServerModel* m : list) {
    auto found = ping.find(m->id);
    const std::int64_t p = found == ping.end() ? -1 : found->second;
    // An unmeasured latency sorts as 9998, after 40 when ascending and before it when descending,
    // while the entry still reports -1.
    keyed.push_back({{m, p}, m->isOnline(), p < 0 ? 9998 : p});
  }
  const bool ascending = sortAscending;
  std::sort(keyed.begin(), keyed.end(), [ascending](const Keyed& a, const Keyed& b) {
    // Online locations come first in either direction. Equal keys have no fixed order, as
    // std::sort is not stable.
    if (a.online != b.online) return a.online;
    return ascending ? a.key < b.key : a.key > b.key;
  });
  std::vector<Listed> out;
  out.reserve(keyed.size());
  for (const Keyed& k : keyed)
    out.push_back(k.entry);
  return out;
}

std::vector<ServerModel> ServersState::filtered() const {
  const std::vector<Listed> entries = filteredEntries();
  std::vector<ServerModel> out;
  out.reserve(entries.size());
  for (const Listed& entry : entries)
    out.push_back(*entry.model);
  return out;
}

// Decides on a location about to be used, so it reads the clock now instead of trusting
// evaluatedAt from the last tick. The country must match as well as the id, in either letter case.
std::optional<ServerModel> ServersState::currentEligible(const std::string& id,
                                                         const std::string& countryCode) const {
  if (!snapshotValid || error || isRejected(id)) return std::nullopt;
  if (expiresElapsed) {
    const std::optional<Duration> live = liveReading();
    // A deadline that cannot be checked for want of a clock counts as passed.
    if (!live || *live >= *expiresElapsed) return std::nullopt;
  }
  const std::string code = text::toUpperAscii(countryCode);
  for (const ServerModel& m : servers) {
    if (m.id == id && text::toUpperAscii(m.countryCode) == code &&
        m.windowsCompatibility == WindowsCompatibility::verified && m.isOnline()) {
      return m;
    }
  }
  return std::nullopt;
}

}  // namespace quillmere::catalog
