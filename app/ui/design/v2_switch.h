// A Material 3 switch, 52 × 32: a selected switch has a teal track and a thumb of #06201C (dark)
// or white (light); an unselected one the default track and a muted thumb. The thumb slides over
// v2Motion.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace quillmere::ui::design {

class V2Switch : public QAbstractButton {
 public:
  explicit V2Switch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 32}; }
  QSize minimumSizeHint() const override { return sizeHint(); }
  // 0 when the thumb rests unselected, 1 selected.
  double thumbPosition() const { return position_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void slide(bool checked);

  QVariantAnimation animation_;
  double position_ = 0;
  bool keyboardFocus_ = false;
};

}  // namespace quillmere::ui::design
