/*
 * Ties the window, the tray, the platform's appearance and the service state together for as long
 * as the application is mounted. start() registers the App as observer and listener, and dispose()
 * takes those registrations back. Events from the ports either act on the window and tray or
 * update provider state, from which build() makes the root model. The App must be owned by a
 * shared_ptr, since start() and initTray() take weak and shared pointers to it.
 */
#include "shell/app.h"

#include "connection/vpn_notifier.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "shell/appearance_providers.h"

namespace quillmere::shell {

// The click handler compares against these same keys, so a new entry needs a branch in
// onTrayMenuItemClickAsync; an unknown key does nothing there.
std::vector<TrayMenuItem> trayMenu() {
  return {
      {TrayMenuItem::Kind::normal, kTrayOpenKey, "Open QuillmereVPN", true},
      {TrayMenuItem::Kind::separator, "", "", false},
      {TrayMenuItem::Kind::normal, kTrayExitKey, "Exit", true},
  };
}

App::App(providers::ProviderContainer& container, AppPorts ports)
    : container_(container), ports_(std::move(ports)), followUp_(container) {}

App::~App() {
  // Does nothing if dispose() has already run or start() never did, as mounted_ is false in both
  // cases.
  dispose();
}

void App::start() {
  if (mounted_) return;
  mounted_ = true;
  ports_.appearance->addObserver(this);
  // A reading that arrived before the observer was registered is not lost.
  if (container_.read(settings::systemBrightnessProvider) != ports_.appearance->brightness())
    onPlatformBrightnessChanged();

  // Every settled value (data or error) leads to one reconciliation; a loading value to none.
  std::weak_ptr<App> weak = weak_from_this();
  readiness_ = container_.listen(
      service::serviceReadinessProvider,
      [weak](const providers::AsyncValue<service::ServiceReadiness>*,
             const providers::AsyncValue<service::ServiceReadiness>& next) {
        // The subscription does not keep the App alive, and a value that arrives after dispose()
        // is dropped.
        auto self = weak.lock();
        if (!self || !self->mounted_ || next.isLoading()) return;
        (void)self->container_.read(connection::vpnProvider.notifier())->reconcileServiceState();
      },
      true);
  followUp_.start();
  container_.read(connection::vpnProvider.notifier())->watchService();

  ports_.window->addListener(this);
  // The window is not to close by itself: onWindowCloseAsync decides between hiding, minimising
  // and quitting.
  ports_.window->setPreventClose(true);
  (void)initTray();
  (void)container_.read(settings::settingsProvider.notifier())->load();
}

void App::dispose() {
  if (!mounted_) return;
  // Cleared first, so that a callback arriving during the teardown already finds the App
  // unmounted.
  mounted_ = false;
  readiness_.close();
  followUp_.stop();
  ports_.tray->removeListener(this);
  ports_.window->removeListener(this);
  ports_.appearance->removeObserver(this);
}

AppRootModel App::build() const {
  // With animations disabled the theme changes in 0 milliseconds, otherwise over kThemeAnimation.
  return {
      kAppTitle, container_.read(settings::themeModeProvider),
      container_.read(animationsDisabledProvider) ? std::chrono::milliseconds(0) : kThemeAnimation};
}

async::Future<void> App::initTray() {
  // start() does not wait for this setup, so the coroutine itself keeps the App alive until the
  // menu is set.
  auto self = shared_from_this();
  ports_.tray->addListener(this);
  co_await ports_.tray->setIcon(ports_.trayIconPath);
  std::string tip = kTrayToolTip;
  co_await ports_.tray->setToolTip(std::move(tip));
  co_await ports_.tray->setContextMenu(trayMenu());
}

void App::showAndFocus() {
  ports_.window->show();
  ports_.window->focus();
  // What the window shows of the service may have changed while it was away.
  followUp_.recheck();
}

void App::quit() {
  ports_.tray->destroy();
  ports_.window->destroy();
}

async::Future<void> App::onTrayMenuItemClickAsync(std::string key) {
  if (key == kTrayOpenKey) {
    showAndFocus();
  } else if (key == kTrayExitKey) {
    quit();
  }
  co_return;
}

async::Future<void> App::onWindowCloseAsync() {
  // Read at each close, so a changed setting counts from the next close on; until the settings are
  // loaded, the default of true applies.
  if (container_.read(settings::settingsProvider).minimizeToTray) {
    // With no tray area on this desktop, a hidden window could not be brought back: it is
    // minimised to the task bar instead.
    if (ports_.tray->shown())
      ports_.window->hide();
    else
      ports_.window->minimize();
  } else {
    quit();
  }
  co_return;
}

void App::onWindowClose() {
  (void)onWindowCloseAsync();
}

void App::onTrayIconMouseDown() {
  showAndFocus();
}

void App::onTrayIconRightMouseDown() {
  ports_.tray->popUpContextMenu();
}

void App::onTrayMenuItemClick(const std::string& key) {
  (void)onTrayMenuItemClickAsync(key);
}

void App::onPlatformBrightnessChanged() {
  container_.read(settings::systemBrightnessProvider.notifier())
      ->setState(ports_.appearance->brightness());
}

void App::onAccessibilityFeaturesChanged() {
  container_.read(animationsDisabledProvider.notifier())
      ->setState(ports_.appearance->animationsDisabled());
  // The new value is set first because build() reads it. The rebuild callback may be unset, and it
  // is not called once the App is disposed.
  if (mounted_ && rebuild_) rebuild_();
}

}  // namespace quillmere::shell
