// The pill navigation: items side by side in a pill of surface at 0.55 with an outline border at
// 0.45 and an inner inset of 4, 2 of space at each side of each item, as wide as it needs. A
// selected item is an ink pill with icon and label in the surface colour, label weight 700; the
// others show icon and label in muted, weight 500. The theme's `navigation` style.
#pragma once

#include <QHBoxLayout>
#include <QWidget>

#include "ui/elements/painted_control.h"
#include "ui/style/v2_icons.h"

namespace quillmere::ui::design {

class NavigationPillItem : public PaintedControl {
 public:
  explicit NavigationPillItem(QWidget* parent = nullptr);

  // The label (also the accessible name), the icon and whether the item is selected.
  void setContent(const QString& label, V2Icon icon, bool selected);
  bool isSelectedItem() const { return selected_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // A tab of the navigation: assistive technologies hear which one is selected.
  QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  V2Icon icon_ = V2Icon::none;
  bool selected_ = false;
};

// The pill behind the items; `row()` holds them with the pill's insets and spaces.
class NavigationPill : public QWidget {
 public:
  explicit NavigationPill(QWidget* parent = nullptr);
  QHBoxLayout* row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* row_;
};

}  // namespace quillmere::ui::design
