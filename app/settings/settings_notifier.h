// The settings controller: one read of the preferences store at start (with the one-time theme
// migration), and a save of every key whenever a setting changes.
#pragma once

#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "platform/platform_providers.h"
#include "platform/preferences_document.h"
#include "platform/preferences_store.h"
#include "settings/settings_state.h"
#include "settings/startup_service.h"

namespace quillmere::settings {

// Whether the application starts at sign-in: the task query on Windows, the autostart entry
// elsewhere. The wiring gives the process runner on Windows.
inline const providers::Provider<std::shared_ptr<StartupService>> startupServiceProvider{
    "startupServiceProvider", [](providers::Ref&) { return makeStartupService(nullptr); }};

// The theme mode the state starts with, before the store is read: the window program gives the
// stored one (read with a bound, before its first frame), so that the first frame already shows
// the user's theme and the load that follows changes nothing of it.
inline const providers::Provider<AppThemeMode> startThemeModeProvider{
    "startThemeModeProvider", [](providers::Ref&) { return AppThemeMode::dark; }};

// The theme mode that loading `store` gives, without writing anything: the stored index, or the
// older `isDarkMode` flag when it is missing or out of range; a stored system choice from before
// the one-time migration counts as dark.
AppThemeMode storedThemeMode(const platform::PreferencesStore& store);
AppThemeMode storedThemeMode(const platform::PreferencesDocument& document);

class SettingsNotifier : public providers::Notifier<SettingsState>,
                         public std::enable_shared_from_this<SettingsNotifier> {
 public:
  // The defaults, with the theme mode of `startThemeModeProvider`; reads nothing yet (the store and
  // the startup check come from their providers).
  SettingsState build(providers::Ref& ref) override;

  // Reads and publishes the settings; while a load runs, further calls share it.
  async::Future<void> load();
  // Wait for a running load, publish, and complete when the save is done.
  async::Future<void> setKillSwitch(bool on);
  async::Future<void> setDnsLeakProtection(bool on);
  // Publishes at once and starts the save without waiting for it or for a load.
  void setThemeMode(AppThemeMode mode);

 private:
  void publish(SettingsState next) { setState(std::move(next)); }
  async::Future<void> readPreferences();
  // Stores every key as one batch. A save asked for while another writes runs after it, and
  // every save asked for before it starts shares it.
  async::Future<void> save();
  async::Future<void> runSaves();
  platform::PreferencesBatch saveBatch() const;
  async::Future<void> waitForLoad();

  platform::PreferencesOpener preferences_;
  std::shared_ptr<StartupService> startup_;
  std::optional<async::Future<void>> loading_;
  std::optional<async::Completer<void>> nextSave_;  // asked for, not yet started
  bool saving_ = false;
};

inline const providers::NotifierProvider<SettingsNotifier> settingsProvider{"settingsProvider"};

// The toolkit's theme mode, from the theme mode alone.
inline const providers::Provider<ToolkitThemeMode> themeModeProvider{
    "themeModeProvider", [](providers::Ref& ref) {
      return toolkitThemeMode(
          ref.watch(settingsProvider.select([](const SettingsState& s) { return s.themeMode; })));
    }};

// Reads the platform's brightness; the application's Qt wiring gives the real one.
inline const providers::Provider<std::function<Brightness()>> platformBrightnessProvider{
    "platformBrightnessProvider",
    [](providers::Ref&) { return std::function<Brightness()>([] { return Brightness::light; }); }};

// The platform's brightness, read on first use; the shell sets it again when the platform changes.
inline const providers::StateProvider<Brightness> systemBrightnessProvider{
    "systemBrightnessProvider",
    [](providers::Ref& ref) { return ref.read(platformBrightnessProvider)(); }};

}  // namespace quillmere::settings
