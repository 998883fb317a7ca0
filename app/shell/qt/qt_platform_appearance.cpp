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

settings::Brightness readWindowsBrightness(settings::Brightness fallback) {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return fallback;
  return value == 0 ? settings::Brightness::dark : settings::Brightness::light;
}

bool readWindowsAnimationsDisabled() {
  BOOL enabled = TRUE;
  if (!::SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) return false;
  return enabled == FALSE;
}

#else

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearanceGroup[] = "org.freedesktop.appearance";
constexpr char kColorSchemeKey[] = "color-scheme";
constexpr char kInterfaceGroup[] = "org.gnome.desktop.interface";
constexpr char kAnimationsKey[] = "enable-animations";

// The portal wraps a value in one or two variants.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

// color-scheme: 1 prefers dark; 0 (no preference) and 2 (prefers light) are light.
settings::Brightness brightnessOf(const QVariant& value) {
  return unwrap(value).toUInt() == 1 ? settings::Brightness::dark : settings::Brightness::light;
}

#endif

}  // namespace

// Windows broadcasts WM_SETTINGCHANGE for the app mode ("ImmersiveColorSet") and the animation
// setting; both are read again then.
class QtPlatformAppearance::NativeFilter final : public QAbstractNativeEventFilter {
 public:
  explicit NativeFilter(QtPlatformAppearance& owner) : owner_(owner) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#ifdef _WIN32
    if (type == "windows_generic_MSG" &&
        static_cast<const MSG*>(message)->message == WM_SETTINGCHANGE) {
      owner_.update(readWindowsBrightness(owner_.brightness()), readWindowsAnimationsDisabled());
    }
#else
    (void)type;
    (void)message;
#endif
    return false;
  }

 private:
  QtPlatformAppearance& owner_;
};

QtPlatformAppearance::QtPlatformAppearance() {
  readPlatform();
}

QtPlatformAppearance::~QtPlatformAppearance() {
  if (native_ != nullptr) {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(native_);
    delete native_;
  }
}

void QtPlatformAppearance::addObserver(AppearanceObserver* observer) {
  observers_.push_back(observer);
}

void QtPlatformAppearance::removeObserver(AppearanceObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void QtPlatformAppearance::update(settings::Brightness brightness, bool animationsDisabled) {
  const bool brightnessChanged = brightness != brightness_;
  const bool motionChanged = animationsDisabled != animationsDisabled_;
  brightness_ = brightness;
  animationsDisabled_ = animationsDisabled;
  const auto observers = observers_;
  for (AppearanceObserver* observer : observers) {
    if (brightnessChanged) observer->onPlatformBrightnessChanged();
    if (motionChanged) observer->onAccessibilityFeaturesChanged();
  }
}

void QtPlatformAppearance::readPlatform() {
#ifdef _WIN32
  brightness_ = readWindowsBrightness(settings::Brightness::light);
  animationsDisabled_ = readWindowsAnimationsDisabled();
  native_ = new NativeFilter(*this);
  QCoreApplication::instance()->installNativeEventFilter(native_);
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
              SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
  const auto ask = [this, &bus](const char* group, const char* key, auto apply) {
    QDBusMessage read =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    read << QString::fromLatin1(group) << QString::fromLatin1(key);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [apply](QDBusPendingCallWatcher* call) {
              QDBusPendingReply<QVariant> reply = *call;
              if (!reply.isError()) apply(reply.value());
              call->deleteLater();
            });
  };
  ask(kAppearanceGroup, kColorSchemeKey,
      [this](const QVariant& value) { update(brightnessOf(value), animationsDisabled_); });
  ask(kInterfaceGroup, kAnimationsKey,
      [this](const QVariant& value) { update(brightness_, !unwrap(value).toBool()); });
#endif
}

#ifndef _WIN32
void QtPlatformAppearance::onPortalSettingChanged(const QString& group, const QString& key,
                                                  const QDBusVariant& value) {
  if (group == kAppearanceGroup && key == kColorSchemeKey) {
    update(brightnessOf(value.variant()), animationsDisabled_);
  } else if (group == kInterfaceGroup && key == kAnimationsKey) {
    update(brightness_, !unwrap(value.variant()).toBool());
  }
}
#endif

}  // namespace quillmere::shell
