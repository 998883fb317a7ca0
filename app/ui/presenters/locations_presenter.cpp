/*
 * Builds the locations page from one catalog snapshot and the connection state, and decides what a
 * tap on a location does. presentLocations splits the locations that match the search and the
 * filter into listed rows and an unavailable group. Both groups hold pointers into the snapshot's
 * server vector, so they share a source that keeps the snapshot alive. makeLocationRow and
 * makeUnavailableRow turn one such entry into its texts and flags. decideLocationTap judges again
 * from the states it is given, because a row on screen may be out of date.
 */
#include "ui/presenters/locations_presenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "catalog/search_text.h"
#include "core/text/text.h"
#include "ui/style/design_rules.h"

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
  // The 4 is the size in bytes of the separator in UTF-8: two spaces and a two-byte dot.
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

// Holds in exactly the states where deriveHome clears canChangeLocation, so both pages lock
// location changes together. A connected state is not busy.
bool locationsBusy(const VpnState& vpn) {
  return vpn.status == VpnStatus::unverified || vpn.status == VpnStatus::connecting ||
         vpn.status == VpnStatus::disconnecting || vpn.networkBlocked;
}

std::string locationsQuery(const std::string& searchQuery) {
  // Trimming comes first, so a search of spaces alone becomes the empty query, which matches
  // everything. Names must go through the same searchLower before they are compared with the
  // result.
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

// A whole second gives "2024-03-05 07:08:09 UTC". A fraction of 250000 microseconds ends in
// ".250Z" instead, and one of 250001 in ".250001Z".
std::string verifiedTimeText(catalog::DateTime time) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(time);
  // floor rounds towards the past, so a time before 1970 still gets the right day and a time of
  // day that is not negative.
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> tod{micros - day};
  const long long fraction = tod.subseconds().count();
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  // Copied out here because the buffer is written again for the fraction.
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

// The checks run from the broadest reason to the narrowest: a location that is withdrawn, expired
// or rejected reads as currently unavailable whatever its compatibility result is.
std::string unavailableReason(const ServersState& state, const ServerModel& m) {
  if (!m.catalogAvailable) return t::kCurrentlyUnavailable;
  // The time at which the snapshot was evaluated is preferred, so the reason fits the moment the
  // list was judged. The location's own clock is the fallback, and without either the time stays
  // 0.
  catalog::Duration at{0};
  if (state.evaluatedAt) {
    at = *state.evaluatedAt;
  } else if (m.elapsedClock && *m.elapsedClock) {
    at = (*m.elapsedClock)();
  }
  // The end of availability is exclusive: a location is already unavailable at availableUntil
  // itself.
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

LocationRowView makeLocationRow(const LocationRowSource& source,
                                const ServersState::Listed& entry) {
  const ServerModel& m = *entry.model;
  LocationRowView row;
  row.id = m.id;
  row.countryCode = m.countryCode;
  row.title = titleOf(m);
  row.degraded = isDegraded(m);
  row.detail =
      std::string(row.degraded ? "Degraded · Available" : "Available") + " · " + transportLabel(m);
  // This is the latency the list is sorted by, which can differ from the location's own
  // measurement when several entries share an id.
  row.latencyMs = entry.ping;
  // Latencies beyond an int read as the longest one: one bar.
  row.filledBars = design::latencyFilledBars(
      static_cast<int>(std::min<std::int64_t>(row.latencyMs, std::numeric_limits<int>::max())));
  // Both 0 and the -1 of an unknown latency get the text for no latency.
  row.latencyText =
      row.latencyMs < 1 ? std::string(t::kNoLatency) : std::to_string(row.latencyMs) + " ms";
  row.favourite = source.state->isFavourite(m.id);
  row.favouriteTooltip =
      row.favourite ? "Remove " + m.city + " from favourites" : "Add " + m.city + " to favourites";
  row.selected = source.currentId && *source.currentId == m.id;
  row.enabled = !source.busy;
  return row;
}

UnavailableRowView makeUnavailableRow(const LocationRowSource& source,
                                      const ServersState::Listed& entry) {
  const ServerModel& m = *entry.model;
  return {m.id, m.countryCode, titleOf(m), unavailableReason(*source.state, m)};
}

// Copies the snapshot into shared ownership, so the view's rows do not depend on how long the
// caller keeps its own.
LocationsView presentLocations(const ServersState& servers, const VpnState& vpn) {
  return presentLocations(std::make_shared<const ServersState>(servers), vpn);
}

LocationsView presentLocations(std::shared_ptr<const ServersState> held, const VpnState& vpn) {
  // `held` must not be null. The reference stays valid after `held` is moved into the source
  // below, since the move passes on ownership and leaves the object where it is.
  const ServersState& servers = *held;
  LocationsView view;
  view.busy = locationsBusy(vpn);
  view.searchText = servers.searchQuery;
  // The chip for all locations stands for the filter value `premium`; there is no separate value
  // for it here.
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

  auto source = std::make_shared<LocationRowSource>();
  source->held = std::move(held);
  source->state = &servers;
  if (vpn.currentServer) source->currentId = vpn.currentServer->id;
  source->busy = view.busy;

  // The listed locations, each with its effectivePing: the latency of the first eligible
  // location with its id, as filtered() sorts by.
  std::vector<ServersState::Listed> listed = servers.filteredEntries();
  view.countText = std::to_string(listed.size()) + t::kCountSuffix;

  // An availability issue takes precedence over the empty-list cards and also leaves the
  // unavailable group out. The rows are still built.
  const std::optional<std::string> issue = servers.availabilityIssue();
  if (issue) {
    view.card = LocationsCard::availability;
  } else if (listed.empty()) {
    const bool fav = servers.filter == ServerFilter::fav;
    view.card = fav ? LocationsCard::noFavourites : LocationsCard::noLocations;
    view.cardText = fav ? t::kNoFavourites : t::kNoLocations;
  }

  if (!issue) {
    // The locations that match the search and the filter but are not listed under their id.
    std::vector<char> isListed(servers.servers.size(), 0);
    // The distance from the start of the server vector is the entry's index, which holds only
    // because the entries point into this same snapshot.
    for (const ServersState::Listed& entry : listed)
      isListed[static_cast<std::size_t>(entry.model - servers.servers.data())] = 1;
    const std::string query = locationsQuery(servers.searchQuery);
    const bool fav = servers.filter == ServerFilter::fav;
    const std::unordered_set<std::string_view> favourites(servers.favouriteIds.begin(),
                                                          servers.favouriteIds.end());
    std::vector<ServersState::Listed> unlisted;
    for (std::size_t i = 0; i < servers.servers.size(); ++i) {
      const ServerModel& m = servers.servers[i];
      if (isListed[i] != 0) continue;
      if (fav && favourites.count(m.id) == 0) continue;
      // A location stays when the query occurs in its country or in its city; it is dropped only
      // when both miss.
      if (!query.empty() && catalog::searchLower(m.countryName).find(query) == std::string::npos &&
          catalog::searchLower(m.city).find(query) == std::string::npos) {
        continue;
      }
      unlisted.push_back({&m, -1});
    }
    // An entry whose id another, listed entry has is listed under that id.
    if (!unlisted.empty()) {
      // If one entry of an id is listed and a second is not, the second is dropped here, so a
      // location does not show as both available and unavailable. Two unlisted entries with the
      // same id both stay. Collecting the unlisted ids first keeps listedIds down to the ids that
      // matter.
      std::unordered_set<std::string_view> ids;
      ids.reserve(unlisted.size());
      for (const ServersState::Listed& entry : unlisted)
        ids.insert(entry.model->id);
      std::unordered_set<std::string_view> listedIds;
      for (const ServersState::Listed& entry : listed) {
        if (ids.count(entry.model->id) != 0) listedIds.insert(entry.model->id);
      }
      if (!listedIds.empty()) {
        std::erase_if(unlisted, [&](const ServersState::Listed& entry) {
          return listedIds.count(entry.model->id) != 0;
        });
      }
    }
    view.showUnavailableGroup = !unlisted.empty();
    view.unavailableTitle = "Unavailable locations (" + std::to_string(unlisted.size()) + ")";
    // The source is copied here and moved into the rows below; with the two steps swapped, this
    // group would get an empty pointer.
    view.unavailable = UnavailableRows(source, std::move(unlisted));
  }
  view.rows = LocationRows(std::move(source), std::move(listed));
  return view;
}

// While busy the tap comes back unchanged from its defaults. A location that is no longer eligible
// asks for a refresh and stays on the page, since the row that was tapped is out of date.
LocationTap decideLocationTap(const ServersState& newest, const VpnState& vpn,
                              const std::string& id, const std::string& countryCode) {
  LocationTap tap;
  if (locationsBusy(vpn)) return tap;
  tap.server = newest.currentEligible(id, countryCode);
  if (!tap.server) {
    tap.action = LocationTap::Action::refresh;
    return tap;
  }
  // While connected, a tap switches the connection straight away; otherwise it just selects the
  // location. Both lead to the home page.
  tap.action = vpn.status == VpnStatus::connected ? LocationTap::Action::connect
                                                  : LocationTap::Action::select;
  tap.goHome = true;
  return tap;
}

}  // namespace quillmere::ui
