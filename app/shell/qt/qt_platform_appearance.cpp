/*
 * Tracks the system's light or dark mode and its animation setting, and tells the registered
 * observers when either changes. Later brightness news, from a Windows message or from the desktop
 * portal's reply and signal, passes through `setBrightness`, which drops repeats. Motion is not
 * stored here but asked of `motion_` at each call. On Windows the first read happens in the
 * constructor, elsewhere when the first observer is added.
 */
#include "shell/qt/qt_platform_appearance.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace quillmere::shell {

namespace {

#ifdef _WIN32

// The first read passes light as the fallback; later ones pass the current brightness, so a failed
// read then changes nothing.
settings::Brightness readWindowsBrightness(settings::Brightness fallback) {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // Also taken when the value is missing or is not a DWORD, since the flag above admits no other
  // type.
  if (status != ERROR_SUCCESS) return fallback;
  return value == 0 ? settings::Brightness::dark : settings::Brightness::light;
}

#else

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearanceGroup[] = "org.freedesktop.appearance";
constexpr char kColorSchemeKey[] = "color-scheme";

// The portal wraps a value in one or two variants.
QVariant unwrap(QVariant value) {
  // Peels until a plain value is left, so a value that arrives without a wrapper passes through
  // unchanged.
  while (value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

// color-scheme: 1 prefers dark; 0 (no preference) and 2 (prefers light) are light.
settings::Brightness brightnessOf(const QVariant& value) {
  // `toUInt` gives 0 for a value that does not convert, so an unexpected type counts as light.
  return unwrap(value).toUInt() == 1 ? settings::Brightness::dark : settings::Brightness::light;
}

#endif

}  // namespace

// Windows broadcasts WM_SETTINGCHANGE ("ImmersiveColorSet") when the app mode changes.
class QtPlatformAppearance::NativeFilter final : public QAbstractNativeEventFilter {
 public:
  explicit NativeFilter(QtPlatformAppearance& owner) : owner_(owner) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#ifdef _WIN32
    // The message is not checked for which setting changed: each one causes a fresh registry read,
    // and `setBrightness` ignores an equal result.
    if (type == "windows_generic_MSG" &&
        static_cast<const MSG*>(message)->message == WM_SETTINGCHANGE) {
      owner_.setBrightness(readWindowsBrightness(owner_.brightness()));
    }
#else
    (void)owner_;
    (void)type;
    (void)message;
#endif
    // False lets Qt go on handling the message; true would swallow it.
    return false;
  }

 private:
  QtPlatformAppearance& owner_;
};

QtPlatformAppearance::QtPlatformAppearance(std::unique_ptr<platform::MotionPreferences> motion)
    : motion_(std::move(motion)) {
  motion_->setChangeCallback([this] { motionChanged(); });
#ifdef _WIN32
  // The registry is read at once: the first frame follows the system's app mode.
  readBrightness();
#endif
}

QtPlatformAppearance::~QtPlatformAppearance() {
  // The callback captures `this`, so it is cleared before the object goes.
  motion_->setChangeCallback(nullptr);
  // `native_` is set only on Windows, and the application object may already be gone by now.
  if (native_ != nullptr) {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(native_.get());
  }
}

bool QtPlatformAppearance::animationsDisabled() const {
  // Either condition is enough: with animations enabled but accessible navigation on, the result
  // is still true.
  return !motion_->animationsEnabled() || motion_->accessibleNavigation();
}

void QtPlatformAppearance::addObserver(AppearanceObserver* observer) {
  // The pointer is not owned, so an observer must be removed before it is destroyed. Adding it
  // twice notifies it twice, while one removal drops both entries.
  observers_.push_back(observer);
#ifndef _WIN32
  // The session bus is connected to (synchronously, with its libraries' set-up) when someone
  // listens, which the App does after the window's first frame; the portal's answer comes
  // asynchronously in any case, so the first frame never had it.
  if (!portalAsked_) {
    // Keeps a second observer from connecting the portal's signal again, which would deliver each
    // change twice.
    portalAsked_ = true;
    readBrightness();
  }
#endif
}

void QtPlatformAppearance::removeObserver(AppearanceObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void QtPlatformAppearance::setBrightness(settings::Brightness brightness) {
  if (brightness == brightness_) return;
  brightness_ = brightness;
  // Iterates over a copy, because an observer may add or remove observers in its callback and so
  // invalidate the iterators of `observers_`.
  const auto observers = observers_;
  for (AppearanceObserver* observer : observers)
    observer->onPlatformBrightnessChanged();
}

void QtPlatformAppearance::motionChanged() {
  if (motionCallback_) motionCallback_();
  const auto observers = observers_;
  for (AppearanceObserver* observer : observers)
    observer->onAccessibilityFeaturesChanged();
}

void QtPlatformAppearance::readBrightness() {
#ifdef _WIN32
  // Assigned directly, without notifying: this runs in the constructor, before anyone can observe.
  brightness_ = readWindowsBrightness(settings::Brightness::light);
  native_ = std::make_unique<NativeFilter>(*this);
  // Needs the Qt application to exist already, as the instance is used without a check.
  QCoreApplication::instance()->installNativeEventFilter(native_.get());
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus, `brightness_` keeps the value it has.
  if (!bus.isConnected()) return;
  // Subscribed before the read is sent, so a change made in between is not missed.
  bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
              SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  read << QString::fromLatin1(kAppearanceGroup) << QString::fromLatin1(kColorSchemeKey);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    QDBusPendingReply<QVariant> reply = *call;
    // An error reply, for instance where no portal runs, leaves the brightness as it is.
    if (!reply.isError()) setBrightness(brightnessOf(reply.value()));
    // The watcher is still emitting its signal here, so its deletion is left to the event loop.
    call->deleteLater();
  });
#endif
}

#ifndef _WIN32
void QtPlatformAppearance::onPortalSettingChanged(const QString& group, const QString& key,
                                                  const QDBusVariant& value) {
  // The signal covers all the portal's settings, so both group and key must match.
  if (group == kAppearanceGroup && key == kColorSchemeKey)
    setBrightness(brightnessOf(value.variant()));
}
#endif

}  // namespace quillmere::shell
