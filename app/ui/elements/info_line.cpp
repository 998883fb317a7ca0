/*
 * Shows a label and a value in a box layout that can turn from a row into a column. setStacked()
 * changes direction, spacing, stretch and the value's alignment together, since each form needs
 * its own set. An owner can compare pairWidth() with the width at hand to choose the form.
 */
#include "ui/elements/info_line.h"

#include <QBoxLayout>

namespace quillmere::ui::design {

InfoLine::InfoLine(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent),
      label_(new V2Text(label, textStyle(&V2Typography::bodySmall, 12, 400, &V2Theme::muted))),
      value_(new V2Text(value, textStyle(&V2Typography::bodySmall, 12, 600, &V2Theme::ink))),
      row_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
  row_->setContentsMargins(0, 0, 0, kBelow);
  row_->setSpacing(kGap);
  value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  row_->addWidget(label_, 1, Qt::AlignTop);
  row_->addWidget(value_, 0, Qt::AlignTop);
}

void InfoLine::setValue(const QString& value) {
  if (value_->text() == value) return;
  value_->setText(value);
}

void InfoLine::setLabel(const QString& label) {
  if (label_->text() == label) return;
  label_->setText(label);
}

int InfoLine::pairWidth() const {
  return label_->sizeHint().width() + kGap + value_->sizeHint().width();
}

void InfoLine::setStacked(bool stacked) {
  if (stacked == stacked_) return;
  stacked_ = stacked;
  row_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  row_->setSpacing(stacked ? kStackedGap : kGap);
  // In a column the stretch would act on height and push the value away from its label, so it is
  // dropped.
  row_->setStretchFactor(label_, stacked ? 0 : 1);
  value_->setAlignment((stacked ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop);
  updateGeometry();
}

}  // namespace quillmere::ui::design
