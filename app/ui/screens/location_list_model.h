// The items of the locations page's one scrolling list: the page header (a widget of its own), the
// offered locations, the unavailable group's header and, while it is open, its locations, and the
// bottom inset. Updates touch only the rows that changed, so the header widget (with the search
// field being typed into) is never torn down.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "ui/presenters/locations_presenter.h"

namespace quillmere::ui {

class LocationListModel final : public QAbstractListModel {
 public:
  enum class Kind { header, location, group, unavailable, footer };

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

  const Item& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
  int count() const { return static_cast<int>(items_.size()); }
  // The row of the location with `id`, -1 when it is not listed.
  int rowOfLocation(const std::string& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // Whether `view` shows exactly the rows on the list now.
  bool shows(const LocationsView& view, bool groupOpen) const;

  std::vector<Item> items_;
  // The unavailable group, kept while it is closed.
  bool groupShown_ = false;
  bool groupOpen_ = false;
  std::string groupTitle_;
  std::vector<UnavailableRowView> unavailable_;
};

}  // namespace quillmere::ui
