// The painted rows of a locations list, drawn by one item delegate in the active theme: a
// location's card (flag, title over two subtitle lines, latency bars, latency and favourite star),
// the header of a foldable group and the group's disabled rows. A list of locations derives from
// `LocationRowPainting`, says what each row shows (`rowAt`) and answers the pointer itself; the
// geometry is the theme's `locationRow` style.
#pragma once

#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace quillmere::ui::design {

// What a location's row shows.
struct LocationRowLook {
  QString countryCode;
  QString title;
  QString detail;    // the first subtitle line
  QString provider;  // the second
  QString latencyText;
  int filledBars = 0;
  bool degraded = false;
  bool favourite = false;
  bool selected = false;
  bool enabled = true;
  bool paintStar = true;  // false where a button of its own lies over the star
};

// What a disabled row of the group shows.
struct UnavailableRowLook {
  QString countryCode;
  QString title;
  QString reason;
};

// The parts of a location's row laid out in the item's rectangle.
struct LocationRowAreas {
  QRect card;
  QRect flag;
  QRect title;
  QRect subtitle;
  QRect bars;
  QRect latency;
  QRect star;
};

class LocationRowPainting : public QStyledItemDelegate {
 public:
  enum class RowKind { blank, location, group, unavailable };
  struct Row {
    RowKind kind = RowKind::blank;
    LocationRowLook location{};        // RowKind::location
    UnavailableRowLook unavailable{};  // RowKind::unavailable
    QString groupTitle{};              // RowKind::group
    bool groupOpen = false;            // RowKind::group
  };

  explicit LocationRowPainting(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  // Whether the current row shows the focus ring (only after keyboard use).
  void setShowFocus(bool show) { showFocus_ = show; }

  static LocationRowAreas areas(const QRect& rect, const QString& latencyText);
  // The group header's pressable part of the item's rectangle.
  static QRect groupArea(const QRect& rect);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const final;

 protected:
  // What the row of `index` shows.
  virtual Row rowAt(const QModelIndex& index) const = 0;

 private:
  bool keyboardFocused(const QStyleOptionViewItem& option) const;
  void paintLocation(QPainter& p, const QStyleOptionViewItem& option,
                     const LocationRowLook& row) const;
  void paintGroup(QPainter& p, const QStyleOptionViewItem& option, const Row& row) const;
  void paintUnavailable(QPainter& p, const QStyleOptionViewItem& option,
                        const UnavailableRowLook& row) const;

  bool showFocus_ = false;
};

}  // namespace quillmere::ui::design
