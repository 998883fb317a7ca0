/*
 * Controls a top-level widget it does not own and filters its events, so that a close request can
 * be handed to the listeners instead. The pointer to the widget becomes null when the widget is
 * deleted, which turns the window calls into no-ops.
 */
#include "shell/qt/qt_window_port.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace quillmere::shell {

QtWindowPort::QtWindowPort(QWidget* window) : window_(window) {
  window->installEventFilter(this);
}

QtWindowPort::~QtWindowPort() {
  if (window_) window_->removeEventFilter(this);
}

void QtWindowPort::addListener(WindowListener* listener) {
  listeners_.push_back(listener);
}

void QtWindowPort::removeListener(WindowListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void QtWindowPort::show() {
  if (!window_) return;
  // Only the minimized flag is removed, so a window that was maximized comes back maximized.
  if (window_->isMinimized())
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
}

void QtWindowPort::focus() {
  if (!window_) return;
  window_->activateWindow();
}

void QtWindowPort::hide() {
  if (window_) window_->hide();
}

void QtWindowPort::minimize() {
  if (window_) window_->showMinimized();
}

void QtWindowPort::destroy() {
  // From here a close event is no longer held back.
  preventClose_ = false;
  if (window_) window_->hide();
  // The application's loop ends once the running task is done, so no caller is cut short.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

bool QtWindowPort::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && preventClose_) {
    // Ignoring the event keeps the window open, and returning true below stops the widget from
    // handling it; what happens next is up to the listeners.
    event->ignore();
    const auto listeners = listeners_;
    for (WindowListener* listener : listeners)
      listener->onWindowClose();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quillmere::shell
