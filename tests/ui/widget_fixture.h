// What the widget tests share: a provider container with a connection state the test sets, the
// settings over an in-memory store, a fixed platform brightness, and motion the test switches.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "catalog/servers_notifier.h"
#include "connection/vpn_notifier.h"
#include "platform/fake_process_runner.h"
#include "platform/memory_preferences_store.h"
#include "platform/motion_preferences.h"
#include "platform/platform_providers.h"
#include "settings/settings_notifier.h"
#include "ui/design/v2_motion_host.h"
#include "ui/design/v2_qt.h"
#include "ui/design/v2_theme_host.h"

namespace quillmere::ui::testing {

// The connection state as the test sets it; touches no service.
class FakeVpnNotifier final : public connection::VpnNotifier {
 public:
  connection::VpnState build(providers::Ref&) override { return {}; }
  void publish(connection::VpnState state) { setState(std::move(state)); }
};

// An empty catalog that loads nothing.
class EmptyServers final : public catalog::ServersNotifier {
 public:
  // Does not call ServersNotifier::build, so none of the base class's set-up runs; the state is
  // built here from defaults.
  catalog::ServersState build(providers::Ref&) override {
    catalog::ServersState state;
    state.isLoading = false;
    return state;
  }
};

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer is registered before the container exists, so it is ready when the startup
    // service first runs the program.
    runner->answer(settings::ScheduledTaskStartupService::kProgram, 1);
    // The motion host is one instance for the whole process and gets a pointer to this fixture's
    // member, so TearDown has to clear it before the member dies.
    design::V2MotionHost::instance().setPreferences(&motion);
    motion.set(false);  // no animation unless a test asks for it
    makeContainer(settings::Brightness::dark);
  }
  void TearDown() override {
    container->dispose();
    design::V2MotionHost::instance().setPreferences(nullptr);
  }

  // A test may call this again to change the brightness. The store and the runner are kept, so
  // saved settings carry over, while the connection state starts again from its default.
  void makeContainer(settings::Brightness brightness) {
    if (container) container->dispose();
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        connection::vpnProvider.overrideWith([] { return std::make_shared<FakeVpnNotifier>(); }),
        catalog::serversProvider.overrideWith([] { return std::make_shared<EmptyServers>(); }),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
        settings::startupServiceProvider.overrideWithValue(
            std::make_shared<settings::ScheduledTaskStartupService>(runner)),
        settings::systemBrightnessProvider.overrideWith(
            [brightness](providers::Ref&) { return brightness; }),
    });
  }

  std::shared_ptr<FakeVpnNotifier> vpn() {
    // The cast is unchecked; it holds because makeContainer overrides vpnProvider with a
    // FakeVpnNotifier.
    return std::static_pointer_cast<FakeVpnNotifier>(
        container->read(connection::vpnProvider.notifier()));
  }
  void setStatus(connection::VpnStatus status) {
    // Starts from a default state, so a current server published earlier is dropped along with the
    // old status.
    connection::VpnState state;
    state.status = status;
    vpn()->publish(state);
  }
  static void settle() {
    // Handling one event can post another, such as a repaint after a layout, so the queue is
    // worked through three times. This does not wait for timers that are not yet due.
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
  }
  // QColor::rgb() gives an opaque value, so a colour's transparency plays no part in comparisons
  // made with it.
  static QRgb rgbOf(design::Color c) { return design::toQColor(c).rgb(); }

  platform::FakeMotionPreferences motion;
  std::shared_ptr<platform::FakeProcessRunner> runner =
      std::make_shared<platform::FakeProcessRunner>();
  std::shared_ptr<platform::MemoryPreferencesStore> store =
      std::make_shared<platform::MemoryPreferencesStore>();
  // Declared last, so it is destroyed before the store, the runner and the motion preferences.
  std::unique_ptr<providers::ProviderContainer> container;
};

}  // namespace quillmere::ui::testing
