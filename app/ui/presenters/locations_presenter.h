// The locations screen's decisions: every text, enabled state and visibility of the page, one view
// record per listed location and per unavailable one, and what a tap on a location does.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/servers_state.h"
#include "connection/vpn_state.h"

namespace quillmere::ui {

namespace locations_text {
inline constexpr const char* kHeadline = "Where to next?";
inline constexpr const char* kAllLocations = "ALL LOCATIONS";
inline constexpr const char* kFavourites = "FAVOURITES";
inline constexpr const char* kFreeLine =
    "Every available location is free. No account or subscription required.";
inline constexpr const char* kMonitorLine =
    "Availability is a server-monitor check. A working tunnel is verified only after connecting.";
inline constexpr const char* kWindowsLine =
    "These locations have passed Windows connection checks. Current availability is checked "
    "separately.";
inline constexpr const char* kSearchLabel = "Search locations";
inline constexpr const char* kSearchHint = "Search country or city";
inline constexpr const char* kRefreshTooltip = "Refresh locations";
inline constexpr const char* kCountSuffix = " available servers";
inline constexpr const char* kSortPrefix = "Monitor latency ";
inline constexpr const char* kVerifiedPrefix = "Last availability verified ";
inline constexpr const char* kBusySentence =
    "Finish the current connection operation before changing location.";
inline constexpr const char* kLoading = "Checking available locations…";
inline constexpr const char* kIssueTitle = "Availability couldn’t be verified";
inline constexpr const char* kIssueBody = "We won’t offer expired locations. Please try again.";
inline constexpr const char* kRetry = "Retry";
inline constexpr const char* kNoFavourites =
    "No available favourites match your search. Save a location with its star.";
inline constexpr const char* kNoLocations = "No available locations match your search.";
inline constexpr const char* kProviderLine = "Provider: QuillmereVPN";
inline constexpr const char* kProviderTooltip =
    "QuillmereVPN is the VPN service brand. Infrastructure may be operated by third-party "
    "suppliers.";
inline constexpr const char* kLatencyTooltip = "Verified monitor probe RTT, not a live device ping";
inline constexpr const char* kNoLatency = "—";
inline constexpr const char* kCurrentlyUnavailable = "Currently unavailable";
inline constexpr const char* kCheckPending = "Windows check pending";
inline constexpr const char* kCheckFailed = "Windows connection check failed";
inline constexpr const char* kUnverified = "Windows compatibility unverified";
}  // namespace locations_text

struct FilterChipView {
  std::string label;
  catalog::ServerFilter value = catalog::ServerFilter::premium;
  bool selected = false;
  bool operator==(const FilterChipView&) const = default;
};

// One listed location.
struct LocationRowView {
  std::string id;
  std::string countryCode;  // as the catalog gives it; the flag lower-cases it
  std::string title;        // countryName · city
  std::string detail;       // health word · transport label
  std::int64_t latencyMs = -1;
  int filledBars = 0;
  bool degraded = false;
  std::string latencyText;  // "—" below 1, else "N ms"
  bool favourite = false;
  std::string favouriteTooltip;
  bool selected = false;  // the connection's current location
  bool enabled = true;    // false while busy; the favourite button works regardless
  bool operator==(const LocationRowView&) const = default;
};

// One location of the unavailable group.
struct UnavailableRowView {
  std::string id;
  std::string countryCode;
  std::string title;
  std::string reason;
  bool operator==(const UnavailableRowView&) const = default;
};

// What the rows of one view are made from: the catalog state the view was drawn from (held, so
// that it stays valid) and the connection's part.
struct LocationRowSource {
  std::shared_ptr<const catalog::ServersState> held;
  const catalog::ServersState* state = nullptr;
  std::optional<std::string> currentId;
  bool busy = false;
};

// A list of rows of one view, each row's view made when it is asked for: a long catalog costs
// the list one pointer and one number per entry, and only the rows on screen are ever made.
template <class Row, Row (*make)(const LocationRowSource&, const catalog::ServersState::Listed&)>
class LazyRows {
 public:
  using Entry = catalog::ServersState::Listed;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Row;
    iterator() = default;
    iterator(const LazyRows* rows, std::size_t at) : rows_(rows), at_(at) {}
    Row operator*() const { return (*rows_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const iterator&) const = default;

   private:
    const LazyRows* rows_ = nullptr;
    std::size_t at_ = 0;
  };

  LazyRows() = default;
  LazyRows(std::shared_ptr<const LocationRowSource> source, std::vector<Entry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The location of row `i`, without making its view.
  const catalog::ServerModel& model(std::size_t i) const { return *entries_[i].model; }
  const std::string& id(std::size_t i) const { return entries_[i].model->id; }
  Row operator[](std::size_t i) const { return make(*source_, entries_[i]); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, entries_.size()}; }
  void clear() {
    entries_.clear();
    source_.reset();
  }

  // Equal when every row shows the same (each row is made for the comparison).
  bool operator==(const LazyRows& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
      if (!((*this)[i] == other[i])) return false;
    }
    return true;
  }

 private:
  std::shared_ptr<const LocationRowSource> source_;
  std::vector<Entry> entries_;
};

LocationRowView makeLocationRow(const LocationRowSource& source,
                                const catalog::ServersState::Listed& entry);
UnavailableRowView makeUnavailableRow(const LocationRowSource& source,
                                      const catalog::ServersState::Listed& entry);

using LocationRows = LazyRows<LocationRowView, &makeLocationRow>;
using UnavailableRows = LazyRows<UnavailableRowView, &makeUnavailableRow>;

enum class LocationsCard { none, availability, noFavourites, noLocations };

struct LocationsView {
  bool busy = false;
  std::string searchText;  // the search as typed, which the field starts with
  std::vector<FilterChipView> chips;
  std::string countText;
  std::string sortLabel;
  std::optional<std::string> verifiedLine;
  bool showBusySentence = false;
  bool showLoading = false;
  bool refreshEnabled = true;
  LocationsCard card = LocationsCard::none;
  std::string cardText;  // the empty card's sentence
  bool retryEnabled = true;
  LocationRows rows;
  bool showUnavailableGroup = false;
  std::string unavailableTitle;
  UnavailableRows unavailable;
  bool operator==(const LocationsView&) const = default;
};

// While busy the user cannot choose a location: the connection is being changed or its recovery
// is required.
bool locationsBusy(const connection::VpnState& vpn);
// The search as the catalog matches it: trimmed and lower-cased.
std::string locationsQuery(const std::string& searchQuery);
// "OpenVPN TCP 443", "OpenVPN TCP" or "OpenVPN UDP", by the location's protocol.
std::string transportLabel(const catalog::ServerModel& server);
// "2026-03-01 12:00:05 UTC": the ISO 8601 extended UTC form with a space for "T" and " UTC" for a
// whole-second ".000Z".
std::string verifiedTimeText(catalog::DateTime time);
// Why a listed-but-not-offered location is not offered, by the first rule that applies.
std::string unavailableReason(const catalog::ServersState& state, const catalog::ServerModel& m);

// The view of a shared catalog record; its rows are made from that record, which they hold.
LocationsView presentLocations(std::shared_ptr<const catalog::ServersState> servers,
                               const connection::VpnState& vpn);
// The same for a record of the caller's, copied first.
LocationsView presentLocations(const catalog::ServersState& servers,
                               const connection::VpnState& vpn);

// What a tap on a listed location does.
struct LocationTap {
  enum class Action { none, refresh, select, connect };
  Action action = Action::none;
  std::optional<catalog::ServerModel> server;  // the location looked up in the newest state
  bool goHome = false;
};

// Busy: nothing. A location that lapsed since the list was drawn: refresh, and stay. Connected:
// switch to it; otherwise select it; then go home.
LocationTap decideLocationTap(const catalog::ServersState& newest, const connection::VpnState& vpn,
                              const std::string& id, const std::string& countryCode);

}  // namespace quillmere::ui
