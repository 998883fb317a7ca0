/*
 * Reserves room in a layout for a control that is drawn wider than that room. The control is a
 * sibling of the slot, not its child: the size hints report its size less the bleed, and parent,
 * move, resize and visibility events make follow() lay it over the slot, widened again.
 */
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

// The control is read once into a plain pointer: each `->` of the weak pointer reads it again,
// which the Windows build's null-dereference check reports.
QSize BleedSlot::sizeHint() const {
  QWidget* control = control_.data();
  if (control == nullptr) return {};
  return control->sizeHint() - QSize(left_ + right_, 0);
}

QSize BleedSlot::minimumSizeHint() const {
  QWidget* control = control_.data();
  if (control == nullptr) return {};
  // Widening to the bleed first keeps the result from going negative: a minimum of 10 with a bleed
  // of 8 + 8 gives 0, not -6.
  return control->minimumSizeHint().expandedTo(QSize(left_ + right_, 0)) - QSize(left_ + right_, 0);
}

void BleedSlot::follow() {
  QWidget* control = control_.data();
  if (control == nullptr) return;
  if (control->parentWidget() != parentWidget()) control->setParent(parentWidget());
  control->setGeometry(geometry().adjusted(-left_, 0, right_, 0));
  // Equal values mean the two disagree (control hidden while the slot shows, or the reverse), so
  // setVisible runs only on a real change.
  if (control->isHidden() == isVisibleTo(parentWidget())) {
    control->setVisible(isVisibleTo(parentWidget()));
  }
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
