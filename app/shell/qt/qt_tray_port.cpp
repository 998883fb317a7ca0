/*
 * Connects a system-tray icon and its menu to the registered listeners. Clicks on the icon and on
 * menu items are passed to a copy of the listener list, so a listener may register or unregister
 * while being called. The icon appears with the first setIcon and is gone after destroy, from when
 * the icon calls do nothing.
 */
#include "shell/qt/qt_tray_port.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <algorithm>

namespace quillmere::shell {

QtTrayPort::QtTrayPort()
    : icon_(std::make_unique<QSystemTrayIcon>()), menu_(std::make_unique<QMenu>()) {
  menu_->setObjectName("tray-menu");
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     for (TrayListener* listener : snapshot()) {
                       // Only a plain click and a context request are passed on; a double or
                       // middle click reaches no listener.
                       if (reason == QSystemTrayIcon::Trigger) listener->onTrayIconMouseDown();
                       if (reason == QSystemTrayIcon::Context) listener->onTrayIconRightMouseDown();
                     }
                   });
}

QtTrayPort::~QtTrayPort() = default;

void QtTrayPort::addListener(TrayListener* listener) {
  listeners_.push_back(listener);
}

void QtTrayPort::removeListener(TrayListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

async::Future<void> QtTrayPort::setIcon(std::string path) {
  if (icon_) {
    icon_->setIcon(QIcon(QString::fromStdString(path)));
    icon_->show();
  }
  co_return;
}

async::Future<void> QtTrayPort::setToolTip(std::string text) {
  if (icon_) icon_->setToolTip(QString::fromStdString(text));
  co_return;
}

async::Future<void> QtTrayPort::setContextMenu(std::vector<TrayMenuItem> items) {
  // Clearing deletes the old actions and their connections with them, so repeated calls do not
  // pile up click handlers.
  menu_->clear();
  for (const TrayMenuItem& item : items) {
    if (item.kind == TrayMenuItem::Kind::separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(item.label));
    action->setObjectName(QString::fromStdString("tray-" + item.key));
    action->setEnabled(item.enabled);
    // The handler keeps its own copy of the key, since the items are gone by the time of a click.
    const std::string key = item.key;
    QObject::connect(action, &QAction::triggered, [this, key] {
      for (TrayListener* listener : snapshot())
        listener->onTrayMenuItemClick(key);
    });
  }
  // Desktops whose tray shows the menu itself (a status notifier host) need it on the icon.
  if (icon_) icon_->setContextMenu(menu_.get());
  co_return;
}

void QtTrayPort::popUpContextMenu() {
  // A menu that is already open is left where it is.
  if (menu_ && !menu_->isVisible()) menu_->popup(QCursor::pos());
}

bool QtTrayPort::shown() const {
  // Asks whether the desktop has a system tray, whatever the state of icon_.
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayPort::destroy() {
  if (icon_) icon_->hide();
  icon_.reset();
}

}  // namespace quillmere::shell
