// What the widget tests share: a provider container with a connection state the test sets, the
// settings over an in-memory store, a fixed platform brightness, and motion the test switches.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "connection/vpn_notifier.h"
#include "core/errors.h"
#include "platform/fake_process_runner.h"
#include "platform/memory_preferences_store.h"
#include "platform/motion_preferences.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "ui/elements/v2_motion_host.h"
#include "ui/elements/v2_qt.h"
#include "ui/elements/v2_theme_host.h"
#include "update/update_notifier.h"

namespace quillmere::ui::testing {

// An update check that never ends: the title bar's update button waits, and nothing is fetched.
// (The check is the fixture's, so that the notifier, which the check's continuation holds, is
// not kept alive by a check of its own.)
class PendingUpdateNotifier final : public update::UpdateNotifier {
 public:
  explicit PendingUpdateNotifier(const async::Completer<update::UpdateInfo>* check)
      : check_(check) {}
  async::Future<update::UpdateInfo> build(providers::Ref&) override { return check_->future(); }

 private:
  const async::Completer<update::UpdateInfo>* check_;
};

// The connection state as the test sets it; touches no service.
class FakeVpnNotifier final : public connection::VpnNotifier {
 public:
  connection::VpnState build(providers::Ref&) override { return {}; }
  void publish(connection::VpnState state) { setState(std::move(state)); }
};

// An empty catalog that loads nothing.
class EmptyServers final : public catalog::ServersNotifier {
 public:
  catalog::ServersState build(providers::Ref& ref) override {
    // The controller itself is set up (a screen may ask it to refresh); its loads fail at once
    // (see the loader below), so the catalog stays empty and is never loading.
    catalog::ServersState state = ServersNotifier::build(ref);
    state.isLoading = false;
    return state;
  }
};

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner->answer(settings::ScheduledTaskStartupService::kProgram, 1);
    design::V2MotionHost::instance().setPreferences(&motion);
    motion.set(false);  // no animation unless a test asks for it
    makeContainer(settings::Brightness::dark);
  }
  void TearDown() override {
    container->dispose();
    design::V2MotionHost::instance().setPreferences(nullptr);
  }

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
        // The screens the shell shows look at the catalog, the service and the update check:
        // none reaches anything outside. A catalog load fails at once; the checks stay pending.
        catalog::catalogLoaderProvider.overrideWithValue(catalog::CatalogLoader([] {
          return async::Future<catalog::CatalogReply>::failure(StateError("No catalog in tests"));
        })),
        service::serviceReadinessProvider.overrideWith(
            [this](providers::Ref&) { return readinessCheck.future(); }),
        update::updateProvider.overrideWith(
            [this] { return std::make_shared<PendingUpdateNotifier>(&updateCheck); }),
    });
  }

  std::shared_ptr<FakeVpnNotifier> vpn() {
    return std::static_pointer_cast<FakeVpnNotifier>(
        container->read(connection::vpnProvider.notifier()));
  }
  void setStatus(connection::VpnStatus status) {
    connection::VpnState state;
    state.status = status;
    vpn()->publish(state);
  }
  static void settle() {
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
  }
  static QRgb rgbOf(design::Color c) { return design::toQColor(c).rgb(); }

  platform::FakeMotionPreferences motion;
  std::shared_ptr<platform::FakeProcessRunner> runner =
      std::make_shared<platform::FakeProcessRunner>();
  std::shared_ptr<platform::MemoryPreferencesStore> store =
      std::make_shared<platform::MemoryPreferencesStore>();
  async::Completer<service::ServiceReadiness> readinessCheck;
  async::Completer<update::UpdateInfo> updateCheck;
  std::unique_ptr<providers::ProviderContainer> container;
};

}  // namespace quillmere::ui::testing
