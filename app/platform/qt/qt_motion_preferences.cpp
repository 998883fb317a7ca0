/*
 * Answers whether the desktop wants animations and whether an assistive client is active, and
 * calls one callback when either may have changed. On Windows the animation setting comes from the
 * system and its changes from a native message; elsewhere it is read from the GTK settings file,
 * which a file watcher observes. Answers are read afresh on each query, so the callback carries no
 * value and its receiver has to ask again.
 */
#include "platform/qt/qt_motion_preferences.h"

#include <QAbstractNativeEventFilter>
#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace quillmere::platform {

struct QtMotionPreferences::NativeFilter final : QAbstractNativeEventFilter,
                                                 QAccessible::ActivationObserver {
  explicit NativeFilter(QtMotionPreferences& owner) : owner_(owner) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#if defined(_WIN32)
    if (type == "windows_generic_MSG") {
      const MSG* msg = static_cast<const MSG*>(message);
      if (msg->message == WM_SETTINGCHANGE && msg->wParam == SPI_SETCLIENTAREAANIMATION)
        owner_.changed();
    }
#else
    (void)type;
    (void)message;
#endif
    // False lets the message travel on to Qt; this filter only listens.
    return false;
  }
  void accessibilityActiveChanged(bool) override {
    owner_.changed();
  }
  QtMotionPreferences& owner_;
};

QtMotionPreferences::QtMotionPreferences() : filter_(std::make_unique<NativeFilter>(*this)) {
  QCoreApplication::instance()->installNativeEventFilter(filter_.get());
  QAccessible::installActivationObserver(filter_.get());
#if !defined(_WIN32)
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  gtkSettings_ = QDir(config).filePath("gtk-3.0/settings.ini");
  if (QFileInfo::exists(gtkSettings_)) watcher_.addPath(gtkSettings_);
  // The folder is watched as well, because a file that does not exist yet cannot be, and its
  // creation shows up as a change of the folder.
  if (QFileInfo::exists(QFileInfo(gtkSettings_).path()))
    watcher_.addPath(QFileInfo(gtkSettings_).path());
  QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this](const QString&) {
    // Saving by replacing the file makes the watcher drop its path, so it is added again, or later
    // edits would go unnoticed.
    if (QFileInfo::exists(gtkSettings_) && !watcher_.files().contains(gtkSettings_))
      watcher_.addPath(gtkSettings_);
    changed();
  });
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this](const QString&) {
    if (QFileInfo::exists(gtkSettings_) && !watcher_.files().contains(gtkSettings_))
      watcher_.addPath(gtkSettings_);
    changed();
  });
#endif
}

QtMotionPreferences::~QtMotionPreferences() {
  // The application object may already be destroyed when this runs.
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
  QAccessible::removeActivationObserver(filter_.get());
}

bool QtMotionPreferences::animationsEnabled() const {
#if defined(_WIN32)
  BOOL enabled = TRUE;
  // A failed query counts as animations enabled, like an unreadable settings file elsewhere.
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) return true;
  return enabled != FALSE;
#else
  return gtkAnimationsEnabled(gtkSettings_);
#endif
}

bool QtMotionPreferences::accessibleNavigation() const {
  return QAccessible::isActive();
}

void QtMotionPreferences::setChangeCallback(std::function<void()> callback) {
  callback_ = std::move(callback);
}

void QtMotionPreferences::changed() {
  if (callback_) callback_();
}

bool QtMotionPreferences::gtkAnimationsEnabled(const QString& settingsFile) {
  QFile file(settingsFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return true;
  QTextStream in(&file);
  bool inSettings = false;
  bool enabled = true;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[')) {
      inSettings = line == QLatin1String("[Settings]");
      continue;
    }
    if (!inSettings) continue;
    const qsizetype eq = line.indexOf('=');
    // Lines without an equals sign and other keys are skipped. If the key occurs twice in the
    // section, the later value wins.
    if (eq < 0 || line.left(eq).trimmed() != QLatin1String("gtk-enable-animations")) continue;
    const QString value = line.mid(eq + 1).trimmed().toLower();
    // Only these three spellings, in any letter case, switch animations off; "1", "true" or an
    // empty value leave them on.
    enabled = !(value == "0" || value == "false" || value == "no");
  }
  return enabled;
}

}  // namespace quillmere::platform
