/*
 * Keeps a flat list of rows over the current location lists and reports an update as one run of
 * removed and one run of inserted rows. A Row holds a kind and a place, not content; item() and
 * idOf() fetch that through listsOf(), from shown_ or previous_. apply() and setGroupOpen() both
 * end in replace(), which keeps the old lists alive while views are being told. The header is the
 * first row and the footer the last, also in an empty model.
 */
#include "ui/screens/locations/location_list_model.h"

#include <algorithm>

#include "ui/elements/v2_qt.h"

namespace quillmere::ui {

namespace {

using design::toQString;

using Kind = LocationListModel::Kind;

}  // namespace

LocationListModel::LocationListModel(QObject* parent) : QAbstractListModel(parent) {
  rows_ = rowsOf(shown_, true);
}

// The 3 reserved on top stand for header, group and footer: five locations and an open group of
// two give 5 + 2 + 3 = 10 rows. A closed group keeps its header row but adds none of its
// locations.
std::vector<LocationListModel::Row> LocationListModel::rowsOf(const Lists& lists, bool shown) {
  std::vector<Row> rows;
  const std::size_t unavailable =
      lists.groupShown && lists.groupOpen ? lists.unavailable.size() : 0;
  rows.reserve(lists.rows.size() + unavailable + 3);
  rows.push_back({Kind::header, shown, 0});
  for (std::size_t i = 0; i < lists.rows.size(); ++i)
    rows.push_back({Kind::location, shown, static_cast<std::uint32_t>(i)});
  if (lists.groupShown) {
    rows.push_back({Kind::group, shown, 0});
    for (std::size_t i = 0; i < unavailable; ++i)
      rows.push_back({Kind::unavailable, shown, static_cast<std::uint32_t>(i)});
  }
  rows.push_back({Kind::footer, shown, 0});
  return rows;
}

// Null for the kinds that occur at most once, which sameRow then matches by kind alone. Do not
// keep the pointer past an update, which replaces the lists it comes from.
const std::string* LocationListModel::idOf(const Row& row) const {
  if (row.kind == Kind::location) return &listsOf(row).rows.id(row.at);
  if (row.kind == Kind::unavailable) return &listsOf(row).unavailable.id(row.at);
  return nullptr;
}

// Takes the same path as a full update. With one location, opening a group of two keeps header,
// location, group and footer, and inserts rows 3 and 4.
void LocationListModel::setGroupOpen(bool open) {
  if (open == shown_.groupOpen) return;
  Lists next = shown_;
  next.groupOpen = open;
  replace(std::move(next));
}

void LocationListModel::apply(const LocationsView& view, bool groupOpen) {
  replace(Lists{view.rows, view.showUnavailableGroup, groupOpen, view.unavailableTitle,
                view.unavailable});
}

// The order of steps matters: a view may ask for rows while it handles the remove and insert
// signals, so old and new rows must both find their content in between.
void LocationListModel::replace(Lists next) {
  // The rows on the list now stand for the lists being replaced, which stay until the end.
  previous_ = std::move(shown_);
  // Their places are indexes into the old lists; left marked as shown, they would be looked up in
  // the new ones.
  for (Row& row : rows_)
    row.shown = false;
  shown_ = std::move(next);
  std::vector<Row> target = rowsOf(shown_, true);

  // Two rows are the same row (possibly with new content) when their kind and location agree.
  const auto sameRow = [this](const Row& a, const Row& b) {
    if (a.kind != b.kind) return false;
    const std::string* idA = idOf(a);
    const std::string* idB = idOf(b);
    return idA == nullptr || idB == nullptr ? idA == idB : *idA == *idB;
  };
  // Keep the rows that stay at the start and at the end; replace only the middle. The header is
  // always in the kept start, the footer in the kept end.
  const std::size_t oldSize = rows_.size();
  const std::size_t newSize = target.size();
  std::size_t prefix = 0;
  // Header, A, B, C, footer becoming header, A, D, C, footer gives prefix 2 and suffix 2, so row 2
  // is removed and a new row 2 inserted. Moves are not recognised: A, B, C becoming B, C, A
  // replaces all three.
  while (prefix < oldSize && prefix < newSize && sameRow(rows_[prefix], target[prefix]))
    ++prefix;
  std::size_t suffix = 0;
  // Stopping at the prefix keeps a row from being counted twice; with identical lists the prefix
  // takes all rows and the suffix is 0.
  while (suffix < oldSize - prefix && suffix < newSize - prefix &&
         sameRow(rows_[oldSize - 1 - suffix], target[newSize - 1 - suffix])) {
    ++suffix;
  }

  const std::size_t oldMiddle = oldSize - prefix - suffix;
  const std::size_t newMiddle = newSize - prefix - suffix;
  if (oldMiddle > 0) {
    // Qt counts the last row in, hence the - 1. An empty middle has to skip the call, as its range
    // would end before it starts.
    beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + oldMiddle - 1));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                rows_.begin() + static_cast<std::ptrdiff_t>(prefix + oldMiddle));
    endRemoveRows();
  }
  if (newMiddle > 0) {
    beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + newMiddle - 1));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                 target.begin() + static_cast<std::ptrdiff_t>(prefix),
                 target.begin() + static_cast<std::ptrdiff_t>(prefix + newMiddle));
    endInsertRows();
  }
  // Every row stands for the new lists now; the old ones go.
  rows_ = std::move(target);
  // Not before rows_ is swapped, since the kept rows were still reading from these lists.
  previous_ = Lists{};

  // The kept rows may show something new (a favourite, the selection, the group's title): the
  // list repaints those it shows. The header row is a widget of its own and is left out.
  const auto changed = [this](std::size_t first, std::size_t last) {
    if (first < last) {
      Q_EMIT dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last - 1)));
    }
  };
  // Ending at newSize - 1 leaves out the footer, and the inserted rows are skipped because the
  // views have just been told of them. In the example with D, rows 1 and 3 are reported.
  changed(1, std::min(prefix, newSize - 1));
  changed(prefix + newMiddle, newSize - 1);
}

// `row` is not checked here: it must lie between 0 and count() - 1.
LocationListModel::Item LocationListModel::item(int row) const {
  const Row& r = rows_[static_cast<std::size_t>(row)];
  const Lists& lists = listsOf(r);
  Item item{r.kind};
  switch (r.kind) {
    case Kind::location:
      item.location = lists.rows[r.at];
      break;
    case Kind::unavailable:
      item.unavailable = lists.unavailable[r.at];
      break;
    case Kind::group:
      item.groupTitle = toQString(lists.groupTitle);
      item.groupOpen = lists.groupOpen;
      break;
    case Kind::header:
    case Kind::footer:
      break;
  }
  return item;
}

int LocationListModel::rowOfLocation(const std::string& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::string* rowId = rows_[i].kind == Kind::location ? idOf(rows_[i]) : nullptr;
    if (rowId != nullptr && *rowId == id) return static_cast<int>(i);
  }
  return -1;
}

int LocationListModel::rowOf(Kind kind, const std::string& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind != kind) continue;
    const std::string* rowId = idOf(rows_[i]);
    // Kinds without ids match on an empty id; any other id finds nothing for them.
    if (rowId == nullptr ? id.empty() : *rowId == id) return static_cast<int>(i);
  }
  return -1;
}

int LocationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LocationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  // Other roles leave before item() makes a view that they would not use.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole &&
      role != Qt::AccessibleDescriptionRole) {
    return {};
  }
  const Item it = item(index.row());
  switch (it.kind) {
    case Kind::location: {
      const LocationRowView& row = it.location;
      if (role == Qt::DisplayRole) return toQString(row.title);
      if (role == Qt::AccessibleTextRole) return toQString(row.title);
      // A favourite with the detail "Available" and the latency "31 ms" gives "Available · 31 ms ·
      // Favourite".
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
  switch (kind(index.row())) {
    case Kind::location:
    case Kind::group:
      // The kind alone decides: a location keeps these flags even when its view is not enabled.
      return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::unavailable:
    case Kind::header:
    case Kind::footer:
      break;
  }
  return Qt::NoItemFlags;
}

}  // namespace quillmere::ui
