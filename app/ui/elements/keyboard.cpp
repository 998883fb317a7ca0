/*
 * Puts a window's Tab stops in tree order and lets arrow keys move the focus within a group.
 * collect() and collectChildren() call each other down the tree to fill one list, whose neighbours
 * are then linked; item views go through collectItemView() instead. The list is a snapshot, so
 * widgets added later need another call to setTabOrderToReadingOrder().
 */
#include "ui/elements/keyboard.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace quillmere::ui::design {

namespace {

bool isTabStop(const QWidget* widget) {
  // A widget with a focus proxy is left out because it passes its focus on to the proxy.
  return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr;
}

void collect(QWidget* widget, std::vector<QWidget*>& out);

void collectChildren(QWidget* widget, std::vector<QWidget*>& out) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w != nullptr && !w->isWindow()) collect(w, out);
  }
}

// An item view: the widgets it shows as rows (a header of its own) before the view, the controls
// laid over its rows (a row's button) after it.
void collectItemView(QAbstractItemView* view, std::vector<QWidget*>& out) {
  std::vector<QWidget*> overlays;
  for (QObject* child : view->viewport()->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr || w->isWindow()) continue;
    const QModelIndex index = view->indexAt(w->geometry().center());
    // A child counts as a row only when the view has it registered for the index under its centre;
    // others wait until the view itself has been added.
    if (index.isValid() && view->indexWidget(index) == w) {
      collect(w, out);
    } else {
      collect(w, overlays);
    }
  }
  if (isTabStop(view)) out.push_back(view);
  out.insert(out.end(), overlays.begin(), overlays.end());
}

void collect(QWidget* widget, std::vector<QWidget*>& out) {
  if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
    collectItemView(view, out);
    return;
  }
  if (isTabStop(widget)) out.push_back(widget);
  collectChildren(widget, out);
}

class ArrowFocus final : public QObject {
 public:
  ArrowFocus(std::vector<QWidget*> group, QObject* parent)
      : QObject(parent), group_(std::move(group)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier) return false;
    int step = 0;
    if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down) step = 1;
    if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up) step = -1;
    if (step == 0) return false;
    const auto at = std::find(group_.begin(), group_.end(), watched);
    if (at == group_.end()) return false;
    // Hidden and disabled widgets are stepped over: with index 1 disabled, Right on index 0 goes
    // on to index 2. If none is left in that direction, the focus stays.
    for (auto i = at - group_.begin() + step; i >= 0 && i < std::ssize(group_); i += step) {
      QWidget* next = group_[static_cast<std::size_t>(i)];
      if (next->isVisible() && next->isEnabled()) {
        next->setFocus(Qt::TabFocusReason);  // a keyboard move: the ring shows
        break;
      }
    }
    // The key is consumed even when the focus did not move, so an arrow at the group's end has no
    // other effect.
    return true;
  }

 private:
  std::vector<QWidget*> group_;
};

}  // namespace

void moveFocusWithArrows(const std::vector<QWidget*>& group) {
  if (group.empty()) return;
  // One filter serves the whole group; the first widget owns it and takes it down with itself.
  auto* filter = new ArrowFocus(group, group.front());
  for (QWidget* widget : group)
    widget->installEventFilter(filter);
}

void setTabOrderToReadingOrder(QWidget* root) {
  std::vector<QWidget*> stops;
  collectChildren(root, stops);
  for (std::size_t i = 1; i < stops.size(); ++i)
    QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace quillmere::ui::design
