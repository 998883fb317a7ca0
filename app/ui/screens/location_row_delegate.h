// Paints the rows of the locations list in the active theme (the header row is a widget of its
// own), answers their tooltips, and turns presses into the row's two actions: the tap and the
// favourite star. The star stays pressable while the row's tap is disabled.
#pragma once

#include <QStyledItemDelegate>
#include <functional>
#include <string>

#include "ui/screens/location_list_model.h"

namespace quillmere::ui {

class LocationRowDelegate final : public QStyledItemDelegate {
 public:
  // Geometry of the rows, in logical pixels.
  static constexpr int kSideInset = 28;
  static constexpr int kCardHeight = 88;
  static constexpr int kCardGap = 8;
  static constexpr int kGroupHeight = 56;
  static constexpr int kUnavailableHeight = 64;
  static constexpr int kFooterHeight = 20;  // with the last row's gap, 28 below the list
  static constexpr int kInnerHorizontal = 16;
  static constexpr int kFlagWidth = 32;
  static constexpr int kStarBox = 40;

  struct Actions {
    std::function<void(int row)> tap;                      // a location row
    std::function<void(const std::string& id)> favourite;  // its star
    std::function<void()> toggleGroup;                     // the unavailable group's header
  };

  LocationRowDelegate(const LocationListModel& model, Actions actions, QObject* parent = nullptr);

  // The header row's height comes from its widget.
  void setHeaderHeight(int height);
  // Whether the current row shows the focus ring (only after keyboard use).
  void setShowFocus(bool show);
  // The row whose star is the favourite button widget laid over it (not painted here), or -1.
  void setStarButtonRow(int row) { starButtonRow_ = row; }
  int starButtonRow() const { return starButtonRow_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Areas of a location row laid out in `rect` (the item's rectangle).
  struct RowAreas {
    QRect card;
    QRect flag;
    QRect title;
    QRect subtitle;
    QRect bars;
    QRect latency;
    QRect star;
  };
  static RowAreas rowAreas(const QRect& rect, const LocationRowView& row);
  void emitHeaderSizeChanged(const QModelIndex& header) { Q_EMIT sizeHintChanged(header); }

 private:
  void paintLocation(QPainter& p, const QStyleOptionViewItem& option, const LocationRowView& row,
                     bool paintStar) const;
  void paintGroup(QPainter& p, const QStyleOptionViewItem& option,
                  const LocationListModel::Item& item) const;
  bool keyboardFocused(const QStyleOptionViewItem& option) const;
  void paintUnavailable(QPainter& p, const QStyleOptionViewItem& option,
                        const UnavailableRowView& row) const;

  const LocationListModel& model_;
  Actions actions_;
  int headerHeight_ = 0;
  bool showFocus_ = false;
  int starButtonRow_ = -1;
};

}  // namespace quillmere::ui
