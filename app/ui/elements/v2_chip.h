// A choice chip: pill, surface fill, 1-pixel outline, inner spacing 10 × 8, label weight 600 in
// ink; a selected chip is an inverted pill (ink fill, label 700 and check mark in the page colour).
#pragma once

#include "ui/elements/painted_control.h"

namespace quillmere::ui::design {

class V2Chip : public PaintedControl {
 public:
  explicit V2Chip(const QString& label, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return isChecked(); }
  // A chip is a radio-like choice: assistive technologies hear it checked when selected.
  QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillmere::ui::design
