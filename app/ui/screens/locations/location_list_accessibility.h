// What assistive technologies see of the locations list: the page header above the rows (its
// texts and controls, which the list holds in its viewport), then one item per listed row, named
// by what the row shows. A location's default action chooses it, its favourite button toggles the
// favourite; the unavailable group's header is expandable by action (and by Return, as any row is
// activated). Items are keyed by what their row stands for, so an item follows its location when
// the list is re-sorted or filtered and turns invalid when the location leaves the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QListView;

namespace quillmere::ui {

class LocationListModel;

struct LocationListAccess {
  const LocationListModel* model = nullptr;  // set by setAccessibleLocationModel
  std::function<void(int row)> choose;
  std::function<void(const std::string& id)> favourite;
  std::function<void()> toggleGroup;
};

// Sets `model` on `list` and gives the list the accessible interface above.
void setAccessibleLocationModel(QListView* list, LocationListModel* model,
                                LocationListAccess access);

// The accessible name of a location row: "Germany · Frankfurt, Available, OpenVPN UDP, 31 ms,
// favourite".
std::string locationRowAccessibleName(const std::string& title, const std::string& detail,
                                      std::int64_t latencyMs, const std::string& latencyText,
                                      bool favourite);

}  // namespace quillmere::ui
