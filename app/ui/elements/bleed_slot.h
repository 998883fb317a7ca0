// A place in a layout for a control that reaches past it on the left and right: a row whose hover
// layer spans the card's padding while its content starts on the card's edge of content. The slot
// takes the control's height; the control, a sibling over the slot, follows the slot's place,
// size and visibility.
#pragma once

#include <QPointer>
#include <QWidget>

namespace quillmere::ui::design {

class BleedSlot final : public QWidget {
 public:
  BleedSlot(QWidget* control, int left, int right, QWidget* parent = nullptr);
  QWidget* control() const { return control_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  void follow();

  QPointer<QWidget> control_;
  int left_;
  int right_;
};

}  // namespace quillmere::ui::design
