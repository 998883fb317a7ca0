// The window program as the Windows host runs it, for tests under Wine: the product's wiring and
// the Qt platform appearance, with nothing reaching a network (the API's transport is a fake that
// never answers) and the preferences in memory, in "System" mode.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/catalog_providers.h"
#include "connection/notification_service.h"
#include "platform/fake_http_transport.h"
#include "platform/fake_notifier.h"
#include "platform/memory_preferences_store.h"
#include "platform/platform_providers.h"
#include "settings/settings_notifier.h"
#include "shell/qt/desktop_app.h"
#include "ui/screens/frame/main_window.h"

namespace quillmere::shell {

inline std::vector<providers::Override> windowOverrides() {
  std::vector<providers::Override> all = desktopOverrides();
  auto preferences = std::make_shared<platform::MemoryPreferencesStore>();
  (void)preferences->setInt("themeMode", static_cast<std::int64_t>(settings::AppThemeMode::system));
  (void)preferences->setBool("darkDefault45", true);  // stored by this version, not migrated
  all.push_back(catalog::apiBaseUrlProvider.overrideWithValue("https://127.0.0.1:9/api/v1"));
  all.push_back(platform::httpTransportProvider.overrideWithValue(
      std::shared_ptr<platform::HttpTransport>(std::make_shared<platform::FakeHttpTransport>())));
  all.push_back(platform::preferencesProvider.overrideWithValue(platform::openerOf(preferences)));
  all.push_back(settings::startThemeModeProvider.overrideWithValue(settings::AppThemeMode::system));
  all.push_back(connection::notificationServiceProvider.overrideWithValue(
      std::make_shared<connection::NotificationService>(
          std::make_shared<platform::FakeNotifier>())));
  return all;
}

// The program's shown main window, or null.
inline ui::MainWindow* mainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<ui::MainWindow*>(widget); window && window->isVisible())
      return window;
  }
  return nullptr;
}

// Processes events until `done` holds (at most 10 seconds of real time: what is waited for comes
// at once or within an animation, the bound only ends a broken run).
inline bool processUntil(const std::function<bool()>& done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Handles what is pending, the layouts that the last changes asked for included.
inline void settle() {
  for (int round = 0; round < 4; ++round)
    QApplication::processEvents();
}

}  // namespace quillmere::shell
