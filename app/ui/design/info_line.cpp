/*
 * Lays out two texts in a row; the layout makes them children of this widget, which then owns
 * them.
 */
#include "ui/design/info_line.h"

#include <QHBoxLayout>

namespace quillmere::ui::design {

InfoLine::InfoLine(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent),
      label_(new V2Text(label, textStyle(&V2Typography::bodySmall, 12, 400, &V2Theme::muted))),
      value_(new V2Text(value, textStyle(&V2Typography::bodySmall, 12, 600, &V2Theme::ink))) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 8);
  row->setSpacing(12);
  value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Stretch 1 against 0 hands the spare width to the label.
  row->addWidget(label_, 1, Qt::AlignTop);
  row->addWidget(value_, 0, Qt::AlignTop);
}

}  // namespace quillmere::ui::design
