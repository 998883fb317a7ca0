#include "ui/presenters/locations_presenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "catalog/search_text.h"
#include "core/text/text.h"
#include "ui/design/design_rules.h"

namespace quillmere::ui {

namespace {

using catalog::ServerFilter;
using catalog::ServerModel;
using catalog::ServersState;
using catalog::WindowsCompatibility;
using connection::VpnState;
using connection::VpnStatus;
namespace t = locations_text;

std::string titleOf(const ServerModel& m) {
  std::string title;
  title.reserve(m.countryName.size() + m.city.size() + 4);
  title += m.countryName;
  title += " · ";
  title += m.city;
  return title;
}

bool isDegraded(const ServerModel& m) {
  return m.healthStatus == "DEGRADED";
}

}  // namespace

bool locationsBusy(const VpnState& vpn) {
  return vpn.status == VpnStatus::unverified || vpn.status == VpnStatus::connecting ||
         vpn.status == VpnStatus::disconnecting || vpn.networkBlocked;
}

std::string locationsQuery(const std::string& searchQuery) {
  return catalog::searchLower(text::trim(searchQuery));
}

std::string transportLabel(const ServerModel& server) {
  switch (server.protocol()) {
    case catalog::VpnProtocol::openvpnTcp443:
      return "OpenVPN TCP 443";
    case catalog::VpnProtocol::openvpnTcp:
      return "OpenVPN TCP";
    case catalog::VpnProtocol::openvpnUdp:
      break;
  }
  return "OpenVPN UDP";
}

std::string verifiedTimeText(catalog::DateTime time) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> tod{micros - day};
  const long long fraction = tod.subseconds().count();
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  std::string out = buffer;
  if (fraction == 0) return out + " UTC";
  // Only a whole second becomes " UTC"; a fraction keeps the ISO form's ending.
  if (fraction % 1000 == 0) {
    std::snprintf(buffer, sizeof buffer, ".%03lldZ", fraction / 1000);
  } else {
    std::snprintf(buffer, sizeof buffer, ".%06lldZ", fraction);
  }
  return out + buffer;
}

std::string unavailableReason(const ServersState& state, const ServerModel& m) {
  if (!m.catalogAvailable) return t::kCurrentlyUnavailable;
  catalog::Duration at{0};
  if (state.evaluatedAt) {
    at = *state.evaluatedAt;
  } else if (m.elapsedClock && *m.elapsedClock) {
    at = (*m.elapsedClock)();
  }
  if (at >= m.availableUntil || state.isRejected(m.id)) return t::kCurrentlyUnavailable;
  switch (m.windowsCompatibility) {
    case WindowsCompatibility::compression:
      return t::kCheckPending;
    case WindowsCompatibility::failed:
      return t::kCheckFailed;
    case WindowsCompatibility::verified:
    case WindowsCompatibility::pending:
      break;
  }
  return t::kUnverified;
}

LocationsView presentLocations(const ServersState& servers, const VpnState& vpn) {
  LocationsView view;
  view.busy = locationsBusy(vpn);
  view.searchText = servers.searchQuery;
  view.chips = {
      {t::kAllLocations, ServerFilter::premium, servers.filter == ServerFilter::premium},
      {t::kFavourites, ServerFilter::fav, servers.filter == ServerFilter::fav},
  };
  view.sortLabel = std::string(t::kSortPrefix) + (servers.sortAscending ? "↑" : "↓");
  if (servers.verifiedServerTime) {
    view.verifiedLine = t::kVerifiedPrefix + verifiedTimeText(*servers.verifiedServerTime);
  }
  view.showBusySentence = view.busy;
  view.showLoading = servers.isLoading;
  view.refreshEnabled = !servers.isLoading;
  view.retryEnabled = !servers.isLoading;

  const std::vector<ServerModel> filtered = servers.filtered();
  view.countText = std::to_string(filtered.size()) + t::kCountSuffix;

  const std::optional<std::string> issue = servers.availabilityIssue();
  if (issue) {
    view.card = LocationsCard::availability;
  } else if (filtered.empty()) {
    const bool fav = servers.filter == ServerFilter::fav;
    view.card = fav ? LocationsCard::noFavourites : LocationsCard::noLocations;
    view.cardText = fav ? t::kNoFavourites : t::kNoLocations;
  }

  // effectivePing is the latency of the first eligible location with the id. A listed location
  // is eligible, so when no other entry of the catalog has its id that is its own latency; only
  // an id the catalog repeats needs the lookup.
  std::unordered_map<std::string_view, int> idCount;
  idCount.reserve(servers.servers.size());
  for (const ServerModel& m : servers.servers)
    ++idCount[m.id];
  const std::unordered_set<std::string_view> favourites(servers.favouriteIds.begin(),
                                                        servers.favouriteIds.end());
  const std::string* currentId = vpn.currentServer ? &vpn.currentServer->id : nullptr;

  view.rows.reserve(filtered.size());
  for (const ServerModel& m : filtered) {
    LocationRowView row;
    row.id = m.id;
    row.countryCode = m.countryCode;
    row.title = titleOf(m);
    row.degraded = isDegraded(m);
    row.detail = std::string(row.degraded ? "Degraded · Available" : "Available") + " · " +
                 transportLabel(m);
    row.latencyMs = idCount[m.id] == 1 ? m.measuredLatencyMs : servers.effectivePing(m.id);
    // Latencies beyond an int read as the longest one: one bar.
    row.filledBars = design::latencyFilledBars(
        static_cast<int>(std::min<std::int64_t>(row.latencyMs, std::numeric_limits<int>::max())));
    row.latencyText =
        row.latencyMs < 1 ? std::string(t::kNoLatency) : std::to_string(row.latencyMs) + " ms";
    row.favourite = favourites.count(m.id) != 0;
    row.favouriteTooltip = row.favourite ? "Remove " + m.city + " from favourites"
                                         : "Add " + m.city + " to favourites";
    row.selected = currentId != nullptr && *currentId == m.id;
    row.enabled = !view.busy;
    view.rows.push_back(std::move(row));
  }

  if (!issue) {
    std::unordered_set<std::string_view> listed;
    listed.reserve(filtered.size());
    for (const ServerModel& m : filtered)
      listed.insert(m.id);
    const std::string query = locationsQuery(servers.searchQuery);
    const bool fav = servers.filter == ServerFilter::fav;
    for (const ServerModel& m : servers.servers) {
      if (listed.count(m.id) != 0) continue;
      if (fav && favourites.count(m.id) == 0) continue;
      if (!query.empty() && catalog::searchLower(m.countryName).find(query) == std::string::npos &&
          catalog::searchLower(m.city).find(query) == std::string::npos) {
        continue;
      }
      view.unavailable.push_back({m.id, m.countryCode, titleOf(m), unavailableReason(servers, m)});
    }
    view.showUnavailableGroup = !view.unavailable.empty();
    view.unavailableTitle =
        "Unavailable locations (" + std::to_string(view.unavailable.size()) + ")";
  }
  return view;
}

LocationTap decideLocationTap(const ServersState& newest, const VpnState& vpn,
                              const std::string& id, const std::string& countryCode) {
  LocationTap tap;
  if (locationsBusy(vpn)) return tap;
  tap.server = newest.currentEligible(id, countryCode);
  if (!tap.server) {
    tap.action = LocationTap::Action::refresh;
    return tap;
  }
  tap.action = vpn.status == VpnStatus::connected ? LocationTap::Action::connect
                                                  : LocationTap::Action::select;
  tap.goHome = true;
  return tap;
}

}  // namespace quillmere::ui
