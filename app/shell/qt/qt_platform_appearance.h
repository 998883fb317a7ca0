// The platform's appearance. Windows: the registry value AppsUseLightTheme and the client-area
// animation setting, read again on every settings change the system broadcasts. Linux: the
// desktop's colour-scheme preference and animation setting from the freedesktop settings portal
// where the desktop offers one, else light with animations. Nothing here blocks: the portal is
// asked asynchronously and observers hear of its answer when it differs from the first guess.
#pragma once

#include <QObject>
#include <vector>

#ifndef _WIN32
#include <QDBusVariant>
#endif

#include "shell/desktop_ports.h"

namespace quillmere::shell {

class QtPlatformAppearance final : public QObject, public PlatformAppearance {
  Q_OBJECT

 public:
  QtPlatformAppearance();
  ~QtPlatformAppearance() override;

  settings::Brightness brightness() const override { return brightness_; }
  bool animationsDisabled() const override { return animationsDisabled_; }
  void addObserver(AppearanceObserver* observer) override;
  void removeObserver(AppearanceObserver* observer) override;

  // Takes new readings and tells the observers of each one that changed.
  void update(settings::Brightness brightness, bool animationsDisabled);

#ifndef _WIN32
 private slots:
  void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
#endif

 private:
  void readPlatform();

  settings::Brightness brightness_ = settings::Brightness::light;
  bool animationsDisabled_ = false;
  std::vector<AppearanceObserver*> observers_;
  class NativeFilter;
  NativeFilter* native_ = nullptr;
};

}  // namespace quillmere::shell
