// The items of the locations page's one scrolling list: the page header (a widget of its own), the
// offered locations, the unavailable group's header and, while it is open, its locations, and the
// bottom inset. A location's row is made when the list asks for it (only rows on screen are), so a
// long catalog costs little to show. Updates replace only the rows that changed, so the header
// widget (with the search field being typed into) is never torn down.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

#include "ui/presenters/locations_presenter.h"

namespace quillmere::ui {

class LocationListModel final : public QAbstractListModel {
 public:
  enum class Kind : std::uint8_t { header, location, group, unavailable, footer };

  struct Item {
    Kind kind = Kind::footer;
    LocationRowView location{};        // Kind::location
    UnavailableRowView unavailable{};  // Kind::unavailable
    QString groupTitle{};              // Kind::group
    bool groupOpen = false;            // Kind::group
    bool operator==(const Item&) const = default;
  };

  explicit LocationListModel(QObject* parent = nullptr);

  // Shows the rows of `view`; the unavailable locations only while `groupOpen`.
  void apply(const LocationsView& view, bool groupOpen);
  // Opens or closes the unavailable group of the rows shown.
  void setGroupOpen(bool open);

  // The item of `row`, its location's or unavailable location's view made now.
  Item item(int row) const;
  Kind kind(int row) const { return rows_[static_cast<std::size_t>(row)].kind; }
  int count() const { return static_cast<int>(rows_.size()); }
  // The row of the location with `id`, -1 when it is not listed.
  int rowOfLocation(const std::string& id) const;
  // The row of `kind` standing for `id` (the group's one row for an empty id), -1 when none.
  int rowOf(Kind kind, const std::string& id) const;
  // The id of a location or unavailable location row, null for the other rows.
  const std::string* idAt(int row) const { return idOf(rows_[static_cast<std::size_t>(row)]); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // One row of the list: its kind and, for a location of either list, its place there; `shown`
  // tells which view the place is in while an update replaces the middle of the list.
  struct Row {
    Kind kind = Kind::footer;
    bool shown = true;  // in shown_, else in previous_
    std::uint32_t at = 0;
  };
  struct Lists {
    LocationRows rows;
    bool groupShown = false;
    bool groupOpen = false;
    std::string groupTitle;
    UnavailableRows unavailable;
  };
  static std::vector<Row> rowsOf(const Lists& lists, bool shown);
  void replace(Lists next);
  const Lists& listsOf(const Row& row) const { return row.shown ? shown_ : previous_; }
  // The location a row stands for, compared between the old and the new list.
  const std::string* idOf(const Row& row) const;

  std::vector<Row> rows_;
  Lists shown_;
  Lists previous_;  // only while an update is under way
};

}  // namespace quillmere::ui
