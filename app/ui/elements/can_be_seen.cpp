/*
 * Works out whether a widget can be seen and reports when the answer turns. SeenWatch filters the
 * events of the widget, its ancestors and the window's handle; those that may matter lead to
 * recheck(), which compares a fresh canBeSeen() with the stored answer. A reparenting rebuilds the
 * filtered chain first, because the ancestors have changed.
 */
#include "ui/elements/can_be_seen.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace quillmere::ui::design {

bool canBeSeen(const QWidget* widget) {
  if (widget == nullptr || !widget->isVisible()) return false;
  const QWidget* top = widget->window();
  if (top->isMinimized()) return false;
  if (const QWindow* handle = top->windowHandle(); handle != nullptr && !handle->isExposed())
    return false;
  // Some of the widget must lie inside each of its ancestors.
  QRect area = widget->rect();
  for (const QWidget* w = widget; w != top; w = w->parentWidget()) {
    // The area moves into the parent's coordinates and is then cut to the parent: a widget 20 wide
    // at x = -5 keeps 15 columns, at x = -20 none.
    area.translate(w->pos());
    area &= w->parentWidget()->rect();
    if (area.isEmpty()) return false;
  }
  return !area.isEmpty();
}

SeenWatch::SeenWatch(QWidget* widget, std::function<void(bool)> onChange)
    : QObject(widget), widget_(widget), onChange_(std::move(onChange)) {
  watchChain();
  // The first answer is stored without a callback; the owner reads it from seen().
  seen_ = canBeSeen(widget_);
}

SeenWatch::~SeenWatch() {
  unwatch();
}

void SeenWatch::unwatch() {
  for (const QPointer<QWidget>& w : chain_)
    if (w) w->removeEventFilter(this);
  chain_.clear();
  if (handle_) handle_->removeEventFilter(this);
  handle_ = nullptr;
}

void SeenWatch::watchChain() {
  unwatch();
  for (QWidget* w = widget_; w != nullptr; w = w->parentWidget()) {
    w->installEventFilter(this);
    chain_.emplace_back(w);
  }
  if (QWindow* handle = widget_->window()->windowHandle()) {
    handle->installEventFilter(this);
    handle_ = handle;
  }
}

void SeenWatch::recheck() {
  const bool now = canBeSeen(widget_);
  if (now == seen_) return;
  // Stored before the call, so a recheck made inside the callback compares with the new answer.
  seen_ = now;
  if (onChange_) onChange_(now);
}

bool SeenWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      watchChain();
      recheck();
      break;
    case QEvent::Show:
      // The window's handle exists once it is shown.
      if (watched == widget_->window() && handle_ != widget_->window()->windowHandle())
        watchChain();
      recheck();
      break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
    case QEvent::PlatformSurface:
      recheck();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quillmere::ui::design
