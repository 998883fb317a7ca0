// One promotion tile: a card holding a tinted badge with the icon, the title over the subtitle
// (each on one line with an ellipsis) and an open-in-new icon at its end. The whole tile is one
// target that opens a page, so assistive technologies hear a link named by the title and the
// subtitle. Its look is the theme's `promoTile`.
#pragma once

#include "ui/elements/painted_control.h"
#include "ui/style/v2_icons.h"

namespace quillmere::ui::design {

class PromoTile final : public PaintedControl {
 public:
  PromoTile(const QString& title, const QString& subtitle, V2Icon icon, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Link; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString subtitle_;
  V2Icon icon_;
};

}  // namespace quillmere::ui::design
