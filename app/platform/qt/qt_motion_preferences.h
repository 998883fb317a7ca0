// Motion preferences read from the platform: SystemParametersInfo's client-area animation on
// Windows (refreshed on WM_SETTINGCHANGE), the GTK setting gtk-enable-animations elsewhere (its
// settings file watched), and Qt's accessibility activation on both.
#pragma once

#include <QFileSystemWatcher>
#include <memory>

#include "platform/motion_preferences.h"

namespace quillmere::platform {

class QtMotionPreferences final : public MotionPreferences {
 public:
  // Needs a QGuiApplication.
  QtMotionPreferences();
  ~QtMotionPreferences() override;

  bool animationsEnabled() const override;
  bool accessibleNavigation() const override;
  void setChangeCallback(std::function<void()> callback) override;

  // Reads a GTK settings file's gtk-enable-animations; true when absent or unreadable.
  static bool gtkAnimationsEnabled(const QString& settingsFile);

 private:
  struct NativeFilter;
  void changed();

  std::function<void()> callback_;
  std::unique_ptr<NativeFilter> filter_;
  QFileSystemWatcher watcher_;
  QString gtkSettings_;
};

}  // namespace quillmere::platform
