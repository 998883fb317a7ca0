/*
 * Flattens the locations page into one vector of items and changes it by difference rather than by
 * reset. `apply` builds the wanted list, matches its start and end against the current one by row
 * identity, and removes and inserts only what lies between; kept rows with new content get
 * `dataChanged`. `setGroupOpen` goes through the same path with a view rebuilt from the stored
 * state. `items_` and the four group fields must change together, because `shows` compares both to
 * decide whether there is anything to do.
 */
#include "ui/screens/location_list_model.h"

#include <algorithm>

#include "ui/design/v2_qt.h"

namespace quillmere::ui {

namespace {

using design::toQString;

using Item = LocationListModel::Item;
using Kind = LocationListModel::Kind;

// Two items are the same row (possibly with new content) when their kind and location agree.
bool sameRow(const Item& a, const Item& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == Kind::location) return a.location.id == b.location.id;
  if (a.kind == Kind::unavailable) return a.unavailable.id == b.unavailable.id;
  // Header, group and footer occur at most once in a list, so the kind alone identifies them.
  return true;
}

}  // namespace

// The list starts with its two fixed rows, so the first `apply` already finds a matching header to
// keep.
LocationListModel::LocationListModel(QObject* parent) : QAbstractListModel(parent) {
  items_.push_back(Item{Kind::header});
  items_.push_back(Item{Kind::footer});
}

bool LocationListModel::shows(const LocationsView& view, bool groupOpen) const {
  // The group is compared through the stored fields, not through `items_`, since a closed group
  // has no unavailable rows there.
  if (view.showUnavailableGroup != groupShown_ || groupOpen != groupOpen_ ||
      view.unavailableTitle != groupTitle_ || view.unavailable != unavailable_) {
    return false;
  }
  // The header, then the locations in order.
  if (items_.size() < view.rows.size() + 2) return false;
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const Item& item = items_[i + 1];
    if (item.kind != Kind::location || !(item.location == view.rows[i])) return false;
  }
  // Catches a list that has become shorter: with header, A, B, footer on show and a view of only
  // A, the loop passes, but the row after A is still a location.
  const Item& after = items_[view.rows.size() + 1];
  return after.kind != Kind::location;
}

void LocationListModel::setGroupOpen(bool open) {
  if (open == groupOpen_) return;
  // Rebuilds the current view from the rows and the kept group fields, so that opening and closing
  // use the same difference as any other update.
  LocationsView view;
  for (const Item& item : items_) {
    if (item.kind == Kind::location) view.rows.push_back(item.location);
  }
  view.showUnavailableGroup = groupShown_;
  view.unavailableTitle = groupTitle_;
  view.unavailable = unavailable_;
  apply(view, open);
}

void LocationListModel::apply(const LocationsView& view, bool groupOpen) {
  if (shows(view, groupOpen)) return;
  // Kept even while the group is closed; `setGroupOpen` later takes the unavailable rows from
  // here.
  groupShown_ = view.showUnavailableGroup;
  groupOpen_ = groupOpen;
  groupTitle_ = view.unavailableTitle;
  unavailable_ = view.unavailable;
  std::vector<Item> next;
  // The 3 are the header, the group row and the footer.
  next.reserve(view.rows.size() + view.unavailable.size() + 3);
  next.push_back(Item{Kind::header});
  for (const LocationRowView& row : view.rows) {
    Item item{Kind::location};
    item.location = row;
    next.push_back(std::move(item));
  }
  if (view.showUnavailableGroup) {
    Item group{Kind::group};
    group.groupTitle = toQString(view.unavailableTitle);
    group.groupOpen = groupOpen;
    next.push_back(std::move(group));
    if (groupOpen) {
      for (const UnavailableRowView& row : view.unavailable) {
        Item item{Kind::unavailable};
        item.unavailable = row;
        next.push_back(std::move(item));
      }
    }
  }
  next.push_back(Item{Kind::footer});

  // Keep the rows that stay at the start and at the end; replace only the middle. The header is
  // always in the kept start.
  const std::size_t oldSize = items_.size();
  const std::size_t newSize = next.size();
  std::size_t prefix = 0;
  while (prefix < oldSize && prefix < newSize && sameRow(items_[prefix], next[prefix]))
    ++prefix;
  std::size_t suffix = 0;
  // The suffix may not reach into the prefix, or a row would be counted twice. From header, A, B,
  // footer to header, A, C, B, footer, the prefix is 2 and the suffix 2, so the one new row goes
  // in at 2.
  while (suffix < oldSize - prefix && suffix < newSize - prefix &&
         sameRow(items_[oldSize - 1 - suffix], next[newSize - 1 - suffix])) {
    ++suffix;
  }

  // Changed contents of kept rows: one signal per run of changed rows.
  auto signalChanged = [this, &next](std::size_t from, std::size_t to, std::size_t offsetNew) {
    // `i` is a row of `items_`, and `i + offsetNew - from` is its counterpart in `next`.
    std::size_t i = from;
    while (i < to) {
      if (items_[i] == next[i + offsetNew - from]) {
        ++i;
        continue;
      }
      const std::size_t first = i;
      // Copies the run before signalling, so views read the new content. If rows 2 and 3 changed,
      // a single signal covers 2 to 3.
      while (i < to && !(items_[i] == next[i + offsetNew - from])) {
        items_[i] = next[i + offsetNew - from];
        ++i;
      }
      Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(i - 1)));
    }
  };
  signalChanged(0, prefix, 0);

  const std::size_t oldMiddle = oldSize - prefix - suffix;
  const std::size_t newMiddle = newSize - prefix - suffix;
  // Qt expects an inclusive last row, so an empty middle must be skipped. Closing a group of two
  // at row 2 gives prefix 3 and removes rows 3 to 4.
  if (oldMiddle > 0) {
    beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + oldMiddle - 1));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(prefix),
                 items_.begin() + static_cast<std::ptrdiff_t>(prefix + oldMiddle));
    endRemoveRows();
  }
  if (newMiddle > 0) {
    beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + newMiddle - 1));
    // Moving empties only the middle of `next`; the call below reads just the part after it.
    items_.insert(
        items_.begin() + static_cast<std::ptrdiff_t>(prefix),
        std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(prefix)),
        std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(prefix + newMiddle)));
    endInsertRows();
  }
  // Must come after the removal and insertion: only now do the kept end rows have the same indexes
  // in `items_` as in `next`.
  signalChanged(prefix + newMiddle, newSize, prefix + newMiddle);
}

int LocationListModel::rowOfLocation(const std::string& id) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The header counts as row 0, so the first location is row 1. An unavailable row with this id
    // is not a match.
    if (items_[i].kind == Kind::location && items_[i].location.id == id) return static_cast<int>(i);
  }
  return -1;
}

int LocationListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is an item, and items have no children.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant LocationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const Item& it = item(index.row());
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole &&
      role != Qt::AccessibleDescriptionRole) {
    return {};
  }
  switch (it.kind) {
    case Kind::location: {
      const LocationRowView& row = it.location;
      if (role == Qt::DisplayRole) return toQString(row.title);
      if (role == Qt::AccessibleTextRole) return toQString(row.title);
      // Only the accessible description role is left at this point.
      return toQString(row.detail + " · " + row.latencyText +
                       (row.favourite ? " · Favourite" : ""));
    }
    case Kind::unavailable:
      if (role == Qt::AccessibleDescriptionRole) return toQString(it.unavailable.reason);
      return toQString(it.unavailable.title);
    case Kind::group:
      if (role == Qt::AccessibleDescriptionRole) return it.groupOpen ? "Expanded" : "Collapsed";
      return it.groupTitle;
    case Kind::header:
    case Kind::footer:
      break;
  }
  return {};
}

Qt::ItemFlags LocationListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= count()) return Qt::NoItemFlags;
  switch (item(index.row()).kind) {
    case Kind::location:
    case Kind::group:
      return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without flags these rows can't be selected.
    case Kind::unavailable:
    case Kind::header:
    case Kind::footer:
      break;
  }
  return Qt::NoItemFlags;
}

}  // namespace quillmere::ui
