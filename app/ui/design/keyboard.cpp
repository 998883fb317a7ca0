/*
 * Sets the Tab order of a widget tree from the order of its children, and lets Return or Enter
 * click the focused button.
 */
#include "ui/design/keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <vector>

namespace quillmere::ui::design {

namespace {

bool isTabStop(const QWidget* widget) {
  return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr;
}

// Depth first, a widget before its children, except that an item view comes after the widgets
// inside it. Hidden and disabled widgets are collected too, so their place holds once they become
// usable; child windows are left out.
void collect(QWidget* widget, std::vector<QWidget*>& out) {
  const bool itemView = qobject_cast<QAbstractItemView*>(widget) != nullptr;
  if (!itemView && isTabStop(widget)) out.push_back(widget);
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w != nullptr && !w->isWindow()) collect(w, out);
  }
  if (itemView && isTabStop(widget)) out.push_back(widget);
}

}  // namespace

void setTabOrderToReadingOrder(QWidget* root) {
  std::vector<QWidget*> stops;
  for (QObject* child : root->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w != nullptr && !w->isWindow()) collect(w, stops);
  }
  for (std::size_t i = 1; i < stops.size(); ++i)
    QWidget::setTabOrder(stops[i - 1], stops[i]);
}

bool pressFocusedButtonOnReturn(QWidget* root, const QKeyEvent& event) {
  if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
  // Auto-repeat is refused so that a held key clicks once. The keypad modifier is masked out
  // because the keypad's Enter carries it.
  if (event.isAutoRepeat() || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return false;
  }
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (button == nullptr || !root->isAncestorOf(button) || !button->isEnabled()) return false;
  button->click();
  return true;
}

}  // namespace quillmere::ui::design
