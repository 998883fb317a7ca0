// Ports of the desktop surroundings the App ties the application to: the top-level window, the
// system tray and the platform's appearance. Qt adapters in the application, fakes in tests.
#pragma once

#include <string>
#include <vector>

#include "core/async/future.h"
#include "settings/settings_state.h"

namespace quillmere::shell {

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  // The close button or the system's close command, while prevent-close is on.
  virtual void onWindowClose() = 0;
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void addListener(WindowListener* listener) = 0;
  virtual void removeListener(WindowListener* listener) = 0;
  // While on, closing raises onWindowClose instead of closing.
  virtual void setPreventClose(bool on) = 0;
  // Shows the window, restoring it when it is minimised.
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  // Minimises the window: it stays on the task bar.
  virtual void minimize() = 0;
  // Destroys the window, which ends the application.
  virtual void destroy() = 0;
};

struct TrayMenuItem {
  enum class Kind { normal, separator };
  Kind kind = Kind::normal;
  std::string key;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool operator==(const TrayMenuItem&) const = default;
};

class TrayListener {
 public:
  virtual ~TrayListener() = default;
  virtual void onTrayIconMouseDown() = 0;       // left button
  virtual void onTrayIconRightMouseDown() = 0;  // right button
  virtual void onTrayMenuItemClick(const std::string& key) = 0;
};

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  virtual void addListener(TrayListener* listener) = 0;
  virtual void removeListener(TrayListener* listener) = 0;
  virtual async::Future<void> setIcon(std::string path) = 0;
  virtual async::Future<void> setToolTip(std::string text) = 0;
  virtual async::Future<void> setContextMenu(std::vector<TrayMenuItem> items) = 0;
  virtual void popUpContextMenu() = 0;
  virtual void destroy() = 0;
  // Whether the desktop shows a tray area now, so that a window hidden to the tray can be brought
  // back from its icon.
  virtual bool shown() const = 0;
};

class AppearanceObserver {
 public:
  virtual ~AppearanceObserver() = default;
  virtual void onPlatformBrightnessChanged() = 0;
  virtual void onAccessibilityFeaturesChanged() = 0;
};

// The platform's brightness (light or dark app mode) and its disable-animations setting.
class PlatformAppearance {
 public:
  virtual ~PlatformAppearance() = default;
  virtual settings::Brightness brightness() const = 0;
  virtual bool animationsDisabled() const = 0;
  virtual void addObserver(AppearanceObserver* observer) = 0;
  virtual void removeObserver(AppearanceObserver* observer) = 0;
};

}  // namespace quillmere::shell
