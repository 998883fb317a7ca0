// The platform's appearance. Brightness: on Windows the registry value AppsUseLightTheme, read
// again on every settings change the system broadcasts; on Linux the desktop's colour-scheme
// preference from the freedesktop settings portal where the desktop offers one (asked once the
// first observer listens), else light.
// Motion: the platform's motion preferences (animations enabled, accessible navigation), which
// this object also offers to the design system, so that both hear of the same changes. Nothing
// here blocks: the portal is asked asynchronously and observers hear of its answer when it differs
// from the first guess.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <QDBusVariant>
#endif

#include "platform/motion_preferences.h"
#include "shell/desktop_ports.h"

namespace quillmere::shell {

class QtPlatformAppearance final : public QObject,
                                   public PlatformAppearance,
                                   public platform::MotionPreferences {
  Q_OBJECT

 public:
  // `motion` is the platform's motion preferences (the Qt adapter in the product).
  explicit QtPlatformAppearance(std::unique_ptr<platform::MotionPreferences> motion);
  ~QtPlatformAppearance() override;

  // PlatformAppearance.
  settings::Brightness brightness() const override { return brightness_; }
  bool animationsDisabled() const override;
  void addObserver(AppearanceObserver* observer) override;
  void removeObserver(AppearanceObserver* observer) override;

  // MotionPreferences, for the design system's motion.
  bool animationsEnabled() const override { return motion_->animationsEnabled(); }
  bool accessibleNavigation() const override { return motion_->accessibleNavigation(); }
  void setChangeCallback(std::function<void()> callback) override {
    motionCallback_ = std::move(callback);
  }

  // A new brightness reading; the observers hear of it when it changed.
  void setBrightness(settings::Brightness brightness);

#ifndef _WIN32
 private slots:
  void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
#endif

 private:
  void readBrightness();
  void motionChanged();

  std::unique_ptr<platform::MotionPreferences> motion_;
  std::function<void()> motionCallback_;
  settings::Brightness brightness_ = settings::Brightness::light;
  std::vector<AppearanceObserver*> observers_;
  class NativeFilter;
  std::unique_ptr<NativeFilter> native_;
  bool portalAsked_ = false;
};

}  // namespace quillmere::shell
