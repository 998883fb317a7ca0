// The rows of the locations list (the header row is a widget of its own): what each row shows,
// painted by the design system's location rows in the active theme, its tooltips, and presses
// turned into the row's two actions: the tap and the favourite star. The star stays pressable
// while the row's tap is disabled.
#pragma once

#include <functional>
#include <string>

#include "ui/elements/location_row.h"
#include "ui/screens/locations/location_list_model.h"

namespace quillmere::ui {

class LocationRowDelegate final : public design::LocationRowPainting {
 public:
  struct Actions {
    std::function<void(int row)> tap;                      // a location row
    std::function<void(const std::string& id)> favourite;  // its star
    std::function<void()> toggleGroup;                     // the unavailable group's header
  };

  LocationRowDelegate(const LocationListModel& model, Actions actions, QObject* parent = nullptr);

  // The header row's height comes from its widget.
  void setHeaderHeight(int height);
  // The row whose star is the favourite button widget laid over it (not painted here), or -1.
  void setStarButtonRow(int row) { starButtonRow_ = row; }
  int starButtonRow() const { return starButtonRow_; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Areas of a location row laid out in `rect` (the item's rectangle).
  using RowAreas = design::LocationRowAreas;
  static RowAreas rowAreas(const QRect& rect, const LocationRowView& row);
  void emitHeaderSizeChanged(const QModelIndex& header) { Q_EMIT sizeHintChanged(header); }

 protected:
  Row rowAt(const QModelIndex& index) const override;

 private:
  const LocationListModel& model_;
  Actions actions_;
  int headerHeight_ = 0;
  int starButtonRow_ = -1;
};

}  // namespace quillmere::ui
