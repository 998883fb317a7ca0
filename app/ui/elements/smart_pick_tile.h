// The smart-pick tile: a surface tinted with the accent colour, a sparkle and the suggested
// location's text, wrapped over as many lines as it needs. A press selects the suggestion; the
// surface follows hover and press over the motion duration. Its look is the theme's `smartPick`.
#pragma once

#include "ui/elements/painted_control.h"
#include "ui/elements/v2_tween.h"

namespace quillmere::ui::design {

class SmartPickTile final : public PaintedControl {
 public:
  explicit SmartPickTile(QWidget* parent = nullptr);

  // The suggestion's text, also the accessible name.
  void setPick(const QString& value);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // The surface's strength now: 0 at rest, the style's hover or press strength.
  double surface() const { return surface_.value(); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  V2Tween surface_{this};
};

}  // namespace quillmere::ui::design
