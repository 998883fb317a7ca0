// A choice chip: pill, surface fill, 1-pixel outline, inner spacing 10 × 8, label weight 600 in
// ink; a selected chip is an inverted pill (ink fill, label 700 and check mark in the page colour).
#pragma once

#include <QAbstractButton>

namespace quillmere::ui::design {

class V2Chip : public QAbstractButton {
 public:
  explicit V2Chip(const QString& label, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return isChecked(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool keyboardFocus_ = false;
};

}  // namespace quillmere::ui::design
