// A label and a value on one top-aligned row: the label (12, muted) takes the free width, 12 of
// gap, the value (12, weight 600) at the end edge, allowed to shrink and wrap; 8 below the row.
// Where a row has no room for both, the line can be stacked: the label over the value, both at the
// start edge.
#pragma once

#include <QWidget>

#include "ui/elements/v2_text.h"

class QBoxLayout;

namespace quillmere::ui::design {

class InfoLine : public QWidget {
 public:
  static constexpr int kGap = 12;
  static constexpr int kBelow = 8;
  static constexpr int kStackedGap = 2;

  InfoLine(const QString& label, const QString& value, QWidget* parent = nullptr);
  void setValue(const QString& value);
  void setLabel(const QString& label);
  V2Text* label() const { return label_; }
  V2Text* value() const { return value_; }
  // The width the label, the gap and the value take on one row, each on one line.
  int pairWidth() const;
  void setStacked(bool stacked);
  bool stacked() const { return stacked_; }

 private:
  V2Text* label_;
  V2Text* value_;
  QBoxLayout* row_;
  bool stacked_ = false;
};

}  // namespace quillmere::ui::design
