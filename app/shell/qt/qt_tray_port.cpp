#include "shell/qt/qt_tray_port.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <vector>

namespace quillmere::shell {

namespace {

// Every size of an icon file, as QIcon(path) reads it (of two pictures of one size, the one of
// the greater original depth), but read as an icon file: QIcon(path) asks every image format
// plugin what the file might be, which loads them all.
QIcon iconFile(const QString& path) {
  QImageReader reader(path, "ico");
  reader.setAutoDetectImageFormat(false);
  const auto depth = [](const QImage& image) {
    return image.text(QStringLiteral("_q_icoOrigDepth")).toInt();
  };
  std::vector<QImage> pictures;
  for (bool more = true; more;) {
    const QImage image = reader.read();
    if (image.isNull()) break;
    more = reader.jumpToNextImage();
    auto same = std::find_if(pictures.begin(), pictures.end(),
                             [&](const QImage& kept) { return kept.size() == image.size(); });
    if (same == pictures.end()) {
      pictures.push_back(image);
    } else if (depth(image) > depth(*same)) {
      *same = image;
    }
  }
  QIcon icon;
  for (const QImage& picture : pictures)
    icon.addPixmap(QPixmap::fromImage(picture));
  return icon;
}

}  // namespace

QtTrayPort::QtTrayPort() = default;

// The icon and its menu are made at their first use, which the App makes after the window's
// first frame: a tray icon asks the desktop for its tray area, and the menu is a window of its
// own, neither of which the first frame needs.
QSystemTrayIcon* QtTrayPort::ensureIcon() {
  if (icon_ || destroyed_) return icon_.get();
  icon_ = std::make_unique<QSystemTrayIcon>();
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     for (TrayListener* listener : snapshot()) {
                       if (reason == QSystemTrayIcon::Trigger) listener->onTrayIconMouseDown();
                       if (reason == QSystemTrayIcon::Context) listener->onTrayIconRightMouseDown();
                     }
                   });
  return icon_.get();
}

QMenu* QtTrayPort::ensureMenu() {
  if (!menu_) {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName("tray-menu");
  }
  return menu_.get();
}

QtTrayPort::~QtTrayPort() = default;

void QtTrayPort::addListener(TrayListener* listener) {
  listeners_.push_back(listener);
}

void QtTrayPort::removeListener(TrayListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

async::Future<void> QtTrayPort::setIcon(std::string path) {
  if (QSystemTrayIcon* icon = ensureIcon()) {
    icon->setIcon(iconFile(QString::fromStdString(path)));
    icon->show();
  }
  co_return;
}

async::Future<void> QtTrayPort::setToolTip(std::string text) {
  if (QSystemTrayIcon* icon = ensureIcon()) icon->setToolTip(QString::fromStdString(text));
  co_return;
}

async::Future<void> QtTrayPort::setContextMenu(std::vector<TrayMenuItem> items) {
  QMenu* menu = ensureMenu();
  menu->clear();
  for (const TrayMenuItem& item : items) {
    if (item.kind == TrayMenuItem::Kind::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.label));
    action->setObjectName(QString::fromStdString("tray-" + item.key));
    action->setEnabled(item.enabled);
    const std::string key = item.key;
    QObject::connect(action, &QAction::triggered, [this, key] {
      for (TrayListener* listener : snapshot())
        listener->onTrayMenuItemClick(key);
    });
  }
  // Desktops whose tray shows the menu itself (a status notifier host) need it on the icon.
  if (QSystemTrayIcon* icon = ensureIcon()) icon->setContextMenu(menu);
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
  destroyed_ = true;
  if (icon_) icon_->hide();
  icon_.reset();
}

}  // namespace quillmere::shell
