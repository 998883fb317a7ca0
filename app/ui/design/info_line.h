// A label and a value on one top-aligned row: the label (12, muted) takes the free width, 12 of
// gap, the value (12, weight 600) at the end edge, allowed to shrink and wrap; 8 below the row.
#pragma once

#include <QWidget>

#include "ui/design/v2_text.h"

namespace quillmere::ui::design {

class InfoLine : public QWidget {
 public:
  InfoLine(const QString& label, const QString& value, QWidget* parent = nullptr);
  void setValue(const QString& value) { value_->setText(value); }
  void setLabel(const QString& label) { label_->setText(label); }
  V2Text* label() const { return label_; }
  V2Text* value() const { return value_; }

 private:
  V2Text* label_;
  V2Text* value_;
};

}  // namespace quillmere::ui::design
