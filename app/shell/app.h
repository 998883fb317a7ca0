// The root of the user interface: it starts the settings load, reconciles the connection state
// each time the service readiness check settles, puts the icon and its menu into the tray, decides
// what closing the window does and follows the platform's brightness and animation settings.
// Neither Exit nor closing sends anything to the service.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "settings/settings_state.h"
#include "shell/desktop_ports.h"
#include "shell/readiness_follow_up.h"

namespace quillmere::shell {

inline constexpr const char* kAppTitle = "QuillmereVPN";
inline constexpr const char* kTrayToolTip = "QuillmereVPN";
inline constexpr const char* kTrayOpenKey = "open";
inline constexpr const char* kTrayExitKey = "exit";
inline constexpr std::chrono::milliseconds kThemeAnimation{200};

// The tray menu, in order.
std::vector<TrayMenuItem> trayMenu();

struct AppPorts {
  std::shared_ptr<WindowPort> window;
  std::shared_ptr<TrayPort> tray;
  std::shared_ptr<PlatformAppearance> appearance;
  std::string trayIconPath;  // assets/icons/logo_icon.ico of the asset folder
};

// What the application root is built with.
struct AppRootModel {
  std::string title;
  settings::ToolkitThemeMode themeMode = settings::ToolkitThemeMode::dark;
  std::chrono::milliseconds themeAnimation{0};
  bool operator==(const AppRootModel&) const = default;
};

class App final : public WindowListener,
                  public TrayListener,
                  public AppearanceObserver,
                  public std::enable_shared_from_this<App> {
 public:
  App(providers::ProviderContainer& container, AppPorts ports);
  ~App() override;

  // The start-up: the platform observer, the readiness listener with its follow-up, the watch of
  // the service's events, the window listener with prevent-close, the tray (not waited for) and
  // the settings load (not waited for).
  void start();
  // Unregisters the tray, window and platform listeners.
  void dispose();

  AppRootModel build() const;
  const ReadinessFollowUp& readinessFollowUp() const { return followUp_; }
  // Called after onAccessibilityFeaturesChanged while the App is shown, so the root is rebuilt.
  void setRebuild(std::function<void()> rebuild) { rebuild_ = std::move(rebuild); }

  async::Future<void> initTray();
  async::Future<void> onTrayMenuItemClickAsync(std::string key);
  async::Future<void> onWindowCloseAsync();

  // WindowListener, TrayListener, AppearanceObserver.
  void onWindowClose() override;
  void onTrayIconMouseDown() override;
  void onTrayIconRightMouseDown() override;
  void onTrayMenuItemClick(const std::string& key) override;
  void onPlatformBrightnessChanged() override;
  void onAccessibilityFeaturesChanged() override;

 private:
  void showAndFocus();
  void quit();

  providers::ProviderContainer& container_;
  AppPorts ports_;
  providers::ProviderSubscription readiness_;
  ReadinessFollowUp followUp_;
  std::function<void()> rebuild_;
  bool mounted_ = false;
};

}  // namespace quillmere::shell
