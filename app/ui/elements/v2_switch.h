// A Material 3 switch, 52 × 32: a selected switch has a teal track and a thumb of #06201C (dark)
// or white (light); an unselected one the default track and a muted thumb. The thumb slides over
// v2Motion.
#pragma once

#include "ui/elements/painted_control.h"
#include "ui/elements/v2_tween.h"

namespace quillmere::ui::design {

class V2Switch : public PaintedControl {
 public:
  explicit V2Switch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 32}; }
  QSize minimumSizeHint() const override { return sizeHint(); }
  // 0 when the thumb rests unselected, 1 selected.
  double thumbPosition() const { return thumb_.value(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  V2Tween thumb_;
};

}  // namespace quillmere::ui::design
