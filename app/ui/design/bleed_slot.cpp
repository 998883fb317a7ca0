#include "ui/design/bleed_slot.h"

#include <QEvent>

namespace quillmere::ui::design {

BleedSlot::BleedSlot(QWidget* control, int left, int right, QWidget* parent)
    : QWidget(parent), control_(control), left_(left), right_(right) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(control->sizePolicy());
  if (parent != nullptr) control->setParent(parent);
}

QSize BleedSlot::sizeHint() const {
  if (!control_) return {};
  return control_->sizeHint() - QSize(left_ + right_, 0);
}

QSize BleedSlot::minimumSizeHint() const {
  if (!control_) return {};
  return control_->minimumSizeHint().expandedTo(QSize(left_ + right_, 0)) -
         QSize(left_ + right_, 0);
}

void BleedSlot::follow() {
  if (!control_) return;
  if (control_->parentWidget() != parentWidget()) control_->setParent(parentWidget());
  control_->setGeometry(geometry().adjusted(-left_, 0, right_, 0));
  if (control_->isHidden() == isVisibleTo(parentWidget())) {
    control_->setVisible(isVisibleTo(parentWidget()));
  }
  control_->raise();
}

bool BleedSlot::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      follow();
      break;
    default:
      break;
  }
  return handled;
}

}  // namespace quillmere::ui::design
