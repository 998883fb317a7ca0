// The picture tour: the application's own state container, App and window on fixed data (the API
// simulator's catalog served in memory, the tour's service, preferences of an earlier run) and on a
// virtual clock, so every run draws the same pictures.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_simulator.h"
#include "core/async/virtual_event_loop.h"
#include "core/providers/provider_container.h"
#include "platform/fake_http_transport.h"
#include "platform/memory_preferences_store.h"
#include "platform/motion_preferences.h"
#include "settings/settings_state.h"
#include "shell/app.h"
#include "tour_service.h"

namespace quillmere::tour {

// The screens of the window, in the navigation's order.
enum class Screen { home, locations, settings };

const char* screenName(Screen screen);

// The wall clock of the tour: a Saturday morning, UTC.
async::WallTime tourWallStart();

class Tour {
 public:
  Tour();
  ~Tour();

  // Each step gives what went wrong, or nothing.
  // Starts the App and lets the catalog load and the default location be chosen.
  std::string start();
  // Connects to the chosen location and keeps the session up for `session`.
  std::string connect(async::Duration session);
  // Presses Connect and stops while the service is still bringing the tunnel up.
  std::string beginConnect();
  // Lets the tunnel come up and keeps the session up for `session`.
  std::string finishConnect(async::Duration session);
  // Presses Disconnect and stops while the service has not confirmed it yet; then lets it end.
  std::string beginDisconnect();
  std::string finishDisconnect();
  // A connect that the service answers with an error.
  std::string failedConnect();
  // The tunnel drops while protection still holds.
  std::string drop();
  // Chooses a location slower than the fastest (home then offers the smart pick), or the one the
  // start chose.
  std::string chooseSlower();
  std::string chooseFirstChoice();
  // Types `text` into the locations search ("" clears it).
  void search(const std::string& text);
  // The API stops answering and a refresh fails: the catalog's availability cannot be verified.
  std::string breakCatalog();
  // The API answers again, now holding back some locations it lists (failed, partial and pending
  // Windows checks, stale health), and the catalog is loaded again.
  std::string holdBackLocations();
  // Ends the recovery as the home screen's Disconnect does: the service confirms that nothing is
  // held any more.
  std::string recover();
  // On the locations screen: scrolls down to the unavailable group, opens it with a click on its
  // header, and scrolls down to its end.
  std::string openUnavailableGroup();

  void setTheme(settings::AppThemeMode mode);
  // Shows `screen` at `width` × `height` and draws the window. With `wholePage`, the window is
  // made as tall as the screen's page needs, so nothing of it scrolls away. Fails with a message
  // when the screen is missing or draws nothing.
  std::optional<QImage> render(Screen screen, int width, int height, std::string* error,
                               bool wholePage = false);

  providers::ProviderContainer& container() { return *container_; }

 private:
  std::optional<catalog::ServerModel> connectTarget();
  // Moves the tour's clock by `duration` in steps, letting Qt handle what each step posted.
  void run(async::Duration duration);

  async::VirtualEventLoop loop_;
  // Stills: every change of theme or section shows its end at once.
  platform::FakeMotionPreferences motion_;
  std::shared_ptr<platform::MemoryPreferencesStore> preferences_;
  std::shared_ptr<TourVpnService> service_;
  std::unique_ptr<tools::ApiSimulator> api_;
  std::shared_ptr<platform::FakeHttpTransport> transport_;
  std::unique_ptr<providers::ProviderContainer> container_;
  std::unique_ptr<QWidget> window_;
  std::shared_ptr<shell::App> app_;
  std::optional<catalog::ServerModel> firstChoice_;
};

}  // namespace quillmere::tour
