// The screens against the real catalog and connection controllers: a catalog loader the test
// answers, the scripted service facade, settings over an in-memory store, and update and readiness
// checks the test settles, all on a virtual event loop. Widgets run on Qt's offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "catalog_fixtures.h"
#include "connection_fakes.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "ui/screens/shared/url_opener.h"
#include "ui/section/app_section.h"
#include "update/update_notifier.h"

namespace quillmere::ui::testing {

using namespace std::chrono_literals;
using catalog::testing::document;
using catalog::testing::goodEntry;
using catalog::testing::holdsLayoutControl;
using catalog::testing::hostileDocument;
using catalog::testing::HostileName;
using catalog::testing::hostileNames;
using catalog::testing::replyOf;

// Catalog loads the test answers one by one.
struct FakeLoader {
  // Loads wait here in the order they were asked for. calls counts them too, but does not go down
  // when one is answered, so a test can tell how many were started.
  std::deque<async::Completer<catalog::CatalogReply>> pending;
  int calls = 0;
  catalog::CatalogLoader loader() {
    // The function keeps a pointer to this FakeLoader, which must stay where it is for as long as
    // the function may be called.
    return [this]() {
      ++calls;
      pending.emplace_back();
      return pending.back().future();
    };
  }
  // Answers the oldest waiting load. With none waiting it throws, so a test that answers too early
  // stops there instead of calling front() on an empty deque.
  void answer(json::Json entries, json::Json meta = {{"health_authoritative", true}}) {
    if (pending.empty()) throw std::logic_error("no catalog load is waiting for an answer");
    auto c = pending.front();
    // The completer is taken off the queue before it completes, so a load that the completion sets
    // off finds the queue already in order.
    pending.pop_front();
    c.complete(replyOf(document(std::move(entries), std::move(meta))));
  }
  template <class Error>
  void fail(Error error) {
    if (pending.empty()) throw std::logic_error("no catalog load is waiting for an answer");
    auto c = pending.front();
    pending.pop_front();
    // The error is stored under its static type Error, so a caller should pass the concrete
    // exception and not a reference to its base.
    c.completeError(std::make_exception_ptr(std::move(error)));
  }
};

class NoStartup final : public settings::StartupService {
 public:
  async::Future<bool> isEnabled() override { return async::Future<bool>::value(false); }
};

// Update checks that end when the test says so.
class ScriptedUpdate final : public update::UpdateNotifier {
 public:
  // The deque belongs to the harness and must outlive this notifier. A rebuild appends another
  // completer, so the newest check is at the back and earlier ones stay in place.
  explicit ScriptedUpdate(std::deque<async::Completer<update::UpdateInfo>>* checks)
      : checks_(checks) {}
  async::Future<update::UpdateInfo> build(providers::Ref&) override {
    checks_->emplace_back();
    return checks_->back().future();
  }

 private:
  std::deque<async::Completer<update::UpdateInfo>>* checks_;
};

// Sets no trusted release, so the info announces a version without describing an installer for it.
inline update::UpdateInfo newerRelease(std::string version, bool forced = false) {
  update::UpdateInfo info;
  info.updateAvailable = true;
  info.isForced = forced;
  info.checkUnavailable = false;
  info.version = std::move(version);
  return info;
}

// The application state of the screens, without a test framework (the gallery and the benchmark
// use it too).
class ScreensHarness {
 public:
  ScreensHarness() {
    // Built in the constructor's body, when the members it uses exist. Several overrides capture
    // this, which is why the harness can be neither copied nor assigned.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        catalog::catalogClockProvider.overrideWithValue(clock),
        catalog::catalogLoaderProvider.overrideWithValue(loader.loader()),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        connection::notificationServiceProvider.overrideWithValue(
            std::make_shared<connection::NotificationService>(notifications)),
        settings::startupServiceProvider.overrideWithValue(std::make_shared<NoStartup>()),
        update::updateProvider.overrideWith(
            [this] { return std::make_shared<ScriptedUpdate>(&updateChecks); }),
        service::serviceReadinessProvider.overrideWith([this](providers::Ref&) {
          readinessChecks.emplace_back();
          return readinessChecks.back().future();
        }),
        urlOpenerProvider.overrideWithValue(
            UrlOpener([this](const std::string& address) { opened.push_back(address); })),
    });
  }
  virtual ~ScreensHarness() {
    // The container goes first, while the facade, the loop and the deques that its providers use
    // are still alive.
    container->dispose();
    facade->release();
  }
  ScreensHarness(const ScreensHarness&) = delete;
  ScreensHarness& operator=(const ScreensHarness&) = delete;

  // The catalog's first load, answered with `entries`.
  void loadCatalog(json::Json entries) {
    (void)container->read(catalog::serversProvider);
    // Lets the load that the read set off reach the loader; without a waiting load, answer() would
    // throw.
    settle();
    loader.answer(std::move(entries));
    settle();
  }
  // The virtual loop runs a second time because handling Qt's events can post new work to it.
  void settle() {
    loop.runUntilIdle();
    QApplication::processEvents();
    loop.runUntilIdle();
  }
  catalog::ServersState servers() { return container->read(catalog::serversProvider); }
  AppSection section() { return container->read(sectionProvider); }
  void setSection(AppSection s) { container->read(sectionProvider.notifier())->set(s); }

  // Declared first, so it is constructed before the members below and destroyed after them; the
  // clock reads it through this.
  async::VirtualEventLoop loop;
  FakeLoader loader;
  // Catalog time is the virtual loop's time: advancing the loop by an hour also ages the locations
  // by an hour.
  catalog::SharedClock clock =
      std::make_shared<const catalog::ElapsedClock>([this] { return loop.clock().elapsed(); });
  std::shared_ptr<platform::MemoryPreferencesStore> store =
      std::make_shared<platform::MemoryPreferencesStore>();
  std::shared_ptr<connection::testing::FakeDesktopVpnService> facade =
      std::make_shared<connection::testing::FakeDesktopVpnService>();
  std::shared_ptr<platform::FakeNotifier> notifications =
      std::make_shared<platform::FakeNotifier>();
  std::deque<async::Completer<update::UpdateInfo>> updateChecks;
  std::deque<async::Completer<service::ServiceReadiness>> readinessChecks;
  std::vector<std::string> opened;
  std::unique_ptr<providers::ProviderContainer> container;
};

// GoogleTest makes a new fixture object for each test, so the loop, the store and the queues start
// afresh.
class ScreensTest : public ::testing::Test, public ScreensHarness {};

}  // namespace quillmere::ui::testing
