/*
 * Reserves a place in a layout that is narrower than the control it stands for, and keeps that
 * control laid over it. The layout reads the size hints, which are the control's own less both
 * side widths. When the slot is moved, resized, shown, hidden or reparented, event() lets QWidget
 * handle the event first and then calls follow() to place the control again.
 */
#include "ui/elements/bleed_slot.h"

#include <QEvent>

namespace quillmere::ui::design {

BleedSlot::BleedSlot(QWidget* control, int left, int right, QWidget* parent)
    : QWidget(parent), control_(control), left_(left), right_(right) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (control != nullptr) {
    setSizePolicy(control->sizePolicy());
    if (parent != nullptr) control->setParent(parent);
  }
}

QSize BleedSlot::sizeHint() const {
  // One read of the weak reference (each `->` of a QPointer reads it again).
  const QWidget* control = control_.data();
  if (control == nullptr) return {};
  return control->sizeHint() - QSize(left_ + right_, 0);
}

QSize BleedSlot::minimumSizeHint() const {
  const QWidget* control = control_.data();
  if (control == nullptr) return {};
  // Raising the minimum to the side widths first keeps the result from going negative: with 8 and
  // 8, a minimum of 10 gives 16 - 16 = 0 instead of -6.
  return control->minimumSizeHint().expandedTo(QSize(left_ + right_, 0)) - QSize(left_ + right_, 0);
}

void BleedSlot::follow() {
  QWidget* control = control_.data();
  QWidget* parent = parentWidget();
  if (control == nullptr || parent == nullptr) return;
  if (control->parentWidget() != parent) control->setParent(parent);
  control->setGeometry(geometry().adjusted(-left_, 0, right_, 0));
  const bool shown = isVisibleTo(parent);
  if (control->isHidden() == shown) control->setVisible(shown);
  control->raise();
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
