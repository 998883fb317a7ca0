// The favourite button of a location row: a filled star in the accent colour for a favourite, an
// outlined one in muted otherwise, a round state layer and focus ring. Space, Enter or a press
// toggles it; assistive technologies hear it as a toggle button named by what a press does ("Add
// Paris to favourites", "Remove Paris from favourites") and checked for a favourite. Its tooltip
// is that same text, always shown as plain text.
#pragma once

#include "ui/elements/painted_control.h"

namespace quillmere::ui::design {

class FavouriteButton final : public PaintedControl {
 public:
  explicit FavouriteButton(QWidget* parent = nullptr);

  // `label` is what a press does; it is the accessible name and the tooltip.
  void setFavourite(bool favourite, const QString& label);
  bool isFavourite() const { return favourite_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void addAccessibleState(QAccessible::State& state) const override;
  QStringList accessibleActionNames() const override;

  // Paints the star alone, as rows without a button of their own show it.
  static void paintStar(QPainter& painter, const QRectF& box, bool favourite);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool favourite_ = false;
};

}  // namespace quillmere::ui::design
