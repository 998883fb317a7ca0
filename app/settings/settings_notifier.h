// The settings controller: one read of the preferences store at start (with the one-time theme
// migration), and a save of every key whenever a setting changes.
#pragma once

#include <memory>
#include <optional>

#include "catalog/published_state.h"
#include "platform/preferences_store.h"
#include "settings/settings_state.h"
#include "settings/startup_service.h"

namespace quillmere::settings {

class SettingsNotifier : public std::enable_shared_from_this<SettingsNotifier> {
 public:
  static std::shared_ptr<SettingsNotifier> create(platform::PreferencesOpener preferences,
                                                  std::shared_ptr<StartupService> startup);

  // The defaults; reads nothing.
  SettingsState build() { return SettingsState{}; }

  // Reads and publishes the settings; while a load runs, further calls share it.
  async::Future<void> load();
  // Wait for a running load, publish, and complete when the save is done.
  async::Future<void> setKillSwitch(bool on);
  async::Future<void> setDnsLeakProtection(bool on);
  // Publishes at once and starts the save without waiting for it or for a load.
  void setThemeMode(AppThemeMode mode);

  const SettingsState& state() const { return published_.state(); }
  catalog::PublishedState<SettingsState>& published() { return published_; }

 private:
  SettingsNotifier(platform::PreferencesOpener preferences, std::shared_ptr<StartupService> startup)
      : preferences_(std::move(preferences)), startup_(std::move(startup)) {}
  async::Future<void> readPreferences();
  async::Future<void> save();
  async::Future<void> waitForLoad();

  platform::PreferencesOpener preferences_;
  std::shared_ptr<StartupService> startup_;
  catalog::PublishedState<SettingsState> published_;
  std::optional<async::Future<void>> loading_;
};

}  // namespace quillmere::settings
