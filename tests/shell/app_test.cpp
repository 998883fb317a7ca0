// The App with its window, tray and appearance ports faked, on a virtual event loop, over the
// scripted service facade.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "connection_fakes.h"
#include "service/desktop_vpn_service_provider.h"
#include "service/readiness_failure.h"
#include "shell/app.h"
#include "shell/appearance_providers.h"

namespace quillmere::shell {
namespace {

using namespace std::chrono_literals;
using connection::testing::FakeCatalog;
using connection::testing::FakeDesktopVpnService;
using service::ServiceReadiness;

// Logs the calls that change what the user sees in `calls`, in order. The listener and the close
// switch are kept as plain state instead, so a start that only registers itself leaves the log
// empty.
class FakeWindow final : public WindowPort {
 public:
  std::vector<std::string> calls;
  WindowListener* listener = nullptr;
  bool preventClose = false;

  void addListener(WindowListener* l) override { listener = l; }
  void removeListener(WindowListener* l) override {
    // Clears the pointer just for the listener that is registered, so a null `listener` after
    // dispose shows that the App took off the same object it had put on.
    if (listener == l) listener = nullptr;
  }
  void setPreventClose(bool on) override { preventClose = on; }
  void show() override { calls.push_back("window.show"); }
  void focus() override { calls.push_back("window.focus"); }
  void hide() override { calls.push_back("window.hide"); }
  void minimize() override { calls.push_back("window.minimize"); }
  void destroy() override { calls.push_back("window.destroy"); }
};

// Keeps the last icon, tip and menu it was given and answers with futures that are already
// complete, so the tray's set-up never waits on this fake.
class FakeTray final : public TrayPort {
 public:
  // Bound to the window's log, not a log of its own: one list holds both ports' calls, which lets
  // a test check the order between them, as in "tray.destroy" before "window.destroy". The window
  // has to outlive any call on the tray.
  std::vector<std::string>& calls;
  TrayListener* listener = nullptr;
  std::string icon;
  std::string toolTip;
  std::vector<TrayMenuItem> menu;

  explicit FakeTray(std::vector<std::string>& log) : calls(log) {}
  void addListener(TrayListener* l) override { listener = l; }
  void removeListener(TrayListener* l) override {
    if (listener == l) listener = nullptr;
  }
  async::Future<void> setIcon(std::string path) override {
    icon = path;
    return async::Future<void>::done();
  }
  async::Future<void> setToolTip(std::string text) override {
    toolTip = text;
    return async::Future<void>::done();
  }
  async::Future<void> setContextMenu(std::vector<TrayMenuItem> items) override {
    menu = items;
    return async::Future<void>::done();
  }
  void popUpContextMenu() override { calls.push_back("tray.popUp"); }
  void destroy() override { calls.push_back("tray.destroy"); }
  bool shown() const override { return trayArea; }
  // What shown() answers; a test turns it off to play a desktop without a tray area.
  bool trayArea = true;
};

// Changing `now` or `noAnimations` notifies nobody: a test sets the value first and then calls the
// observer itself, as the platform would.
class FakeAppearance final : public PlatformAppearance {
 public:
  settings::Brightness now = settings::Brightness::light;
  bool noAnimations = false;
  AppearanceObserver* observer = nullptr;

  settings::Brightness brightness() const override { return now; }
  bool animationsDisabled() const override { return noAnimations; }
  void addObserver(AppearanceObserver* o) override { observer = o; }
  void removeObserver(AppearanceObserver* o) override {
    if (observer == o) observer = nullptr;
  }
};

class NoStartup final : public settings::StartupService {
 public:
  async::Future<bool> isEnabled() override { return async::Future<bool>::value(false); }
};

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    // The window comes first because the tray's constructor binds to its log.
    window = std::make_shared<FakeWindow>();
    tray = std::make_shared<FakeTray>(window->calls);
  }
  ~AppTest() override {
    // The App was given the container by reference, so it is disposed and let go before the
    // container. Some tests have disposed it already, so dispose() has to bear a second call.
    if (app) app->dispose();
    app.reset();
    container.reset();
    facade->release();
    catalog->release();
  }

  // The readiness check's evaluations answer from `readiness`, in order; with `realCheck`, the
  // product's check runs over the facade.
  void startApp(bool realCheck = false) {
    // The facade, catalog, preferences and appearance are taken as they are at this moment: a test
    // that swaps or presets one must do so before startApp().
    std::vector<providers::Override> overrides{
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        connection::vpnCatalogProvider.overrideWithValue(catalog),
        connection::notificationServiceProvider.overrideWithValue(
            std::make_shared<connection::NotificationService>(
                std::make_shared<platform::FakeNotifier>())),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        settings::startupServiceProvider.overrideWithValue(std::make_shared<NoStartup>()),
        platformAppearanceProvider.overrideWithValue(appearance),
    };
    if (!realCheck) {
      // Each evaluation gets a completer of its own and stays loading until the test completes it.
      // The copy kept in `readiness` settles the future returned here, so `readiness.back()`
      // stands for the latest evaluation.
      overrides.push_back(service::serviceReadinessProvider.overrideWith([this](providers::Ref&) {
        ++readinessEvaluations;
        async::Completer<ServiceReadiness> check;
        readiness.push_back(check);
        return check.future();
      }));
    }
    // On a second call this destroys the previous container while the previous App still exists,
    // so a test that starts again disposes the old App first.
    container = std::make_unique<providers::ProviderContainer>(std::move(overrides));
    app = std::make_shared<App>(
        *container, AppPorts{window, tray, appearance, "/opt/q/data/assets/icons/logo_icon.ico"});
    app->start();
    // Runs what start() has queued, such as the settings load. Timed waits stay pending until a
    // test advances the clock.
    loop.runUntilIdle();
  }

  // Declared first and so destroyed last, after the fakes, the container and the App below it.
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  std::shared_ptr<FakeDesktopVpnService> facade = std::make_shared<FakeDesktopVpnService>();
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<platform::MemoryPreferencesStore> prefs =
      std::make_shared<platform::MemoryPreferencesStore>();
  std::shared_ptr<FakeAppearance> appearance = std::make_shared<FakeAppearance>();
  std::shared_ptr<FakeWindow> window;
  std::shared_ptr<FakeTray> tray;
  std::unique_ptr<providers::ProviderContainer> container;
  std::shared_ptr<App> app;
  std::deque<async::Completer<ServiceReadiness>> readiness;
  // Counts across every startApp() of one test; it is not set back.
  int readinessEvaluations = 0;
};

TEST_F(AppTest, StartTakesOverCloseSetsUpTheTrayAndLoadsTheSettings) {
  startApp();
  EXPECT_EQ(window->listener, app.get());
  EXPECT_TRUE(window->preventClose);
  EXPECT_EQ(appearance->observer, app.get());
  EXPECT_EQ(tray->listener, app.get());
  EXPECT_EQ(tray->icon, "/opt/q/data/assets/icons/logo_icon.ico");
  EXPECT_EQ(tray->toolTip, "QuillmereVPN");
  // Compared as a whole, so the order of the items counts as well as their keys and labels.
  const std::vector<TrayMenuItem> menu = {
      {TrayMenuItem::Kind::normal, "open", "Open QuillmereVPN", true},
      {TrayMenuItem::Kind::separator, "", "", false},
      {TrayMenuItem::Kind::normal, "exit", "Exit", true},
  };
  EXPECT_EQ(tray->menu, menu);
  // The store starts empty, so the key can only be there because the load wrote it.
  EXPECT_EQ(prefs->getBool("darkDefault45"), true) << "the settings load ran";
  EXPECT_TRUE(window->calls.empty()) << "the start neither shows nor hides anything";

  const AppRootModel root = app->build();
  EXPECT_EQ(root.title, "QuillmereVPN");
  // Dark although the faked platform is light: with no stored choice the theme does not follow the
  // platform.
  EXPECT_EQ(root.themeMode, settings::ToolkitThemeMode::dark);
  EXPECT_EQ(root.themeAnimation, 200ms);

  app->dispose();
  EXPECT_EQ(window->listener, nullptr);
  EXPECT_EQ(tray->listener, nullptr);
  EXPECT_EQ(appearance->observer, nullptr);
}

TEST_F(AppTest, EachSettledReadinessValueLeadsToExactlyOneReconciliation) {
  startApp();
  ASSERT_EQ(readinessEvaluations, 1);
  EXPECT_EQ(facade->statusCalls, 0) << "loading: nothing to reconcile yet";

  // The test holds the check open until here, which separates the loading state from the settled
  // one: zero status calls before, one after.
  readiness.back().complete(ServiceReadiness::available);
  loop.runUntilIdle();
  EXPECT_EQ(facade->statusCalls, 1);

  // A re-run (the settings screen's check): loading, then a readiness failure.
  container->invalidate(service::serviceReadinessProvider);
  loop.runUntilIdle();
  ASSERT_EQ(readinessEvaluations, 2);
  // Still one: going back to loading is not a settled value and must not reconcile.
  EXPECT_EQ(facade->statusCalls, 1);
  // An error settles the check just as a value does, so the count goes from 1 to 2.
  readiness.back().completeError(std::make_exception_ptr(
      service::ReadinessException(service::ReadinessFailure::serviceQuery)));
  loop.runUntilIdle();
  EXPECT_EQ(facade->statusCalls, 2);

  container->invalidate(service::serviceReadinessProvider);
  // No loop turn since the invalidation, so this rests on invalidate() having started the new
  // evaluation at once; otherwise back() would still be the completer that failed above. Loading
  // and value then come in one go and still give one reconciliation.
  readiness.back().complete(ServiceReadiness::unavailable);
  loop.runUntilIdle();
  EXPECT_EQ(facade->statusCalls, 3);

  app->dispose();
  container->invalidate(service::serviceReadinessProvider);
  readiness.back().complete(ServiceReadiness::available);
  loop.runUntilIdle();
  EXPECT_EQ(facade->statusCalls, 3) << "no reconciliation once the App is gone";
}

TEST_F(AppTest, ClosingHidesWhileMinimizeToTrayIsOnAndQuitsOtherwiseSendingNothing) {
  struct Case {
    bool toTray;
    bool trayArea;
    std::vector<std::string> expected;
  };
  // With minimizeToTray off, the tray area makes no difference: both rows quit, taking the tray
  // icon away before the window.
  const Case cases[] = {
      {true, true, {"window.hide"}},
      // Hidden with no tray area, the window could not be brought back: it is minimised.
      {true, false, {"window.minimize"}},
      {false, true, {"tray.destroy", "window.destroy"}},
      {false, false, {"tray.destroy", "window.destroy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.toTray ? "minimizeToTray on" : "minimizeToTray off") +
                 (c.trayArea ? ", tray area" : ", no tray area"));
    // Set before startApp(), because the App reads the setting when it loads the preferences.
    prefs->preset("minimizeToTray", c.toTray);
    tray->trayArea = c.trayArea;
    // The window and its log live through all the rows, so what the last row logged has to go.
    window->calls.clear();
    startApp();
    // Readiness is still loading here, as nothing completes it in this test: closing does not
    // depend on the check.
    window->listener->onWindowClose();
    loop.runUntilIdle();
    EXPECT_EQ(window->calls, c.expected);
    EXPECT_EQ(facade->disconnectCalls, 0);
    EXPECT_TRUE(facade->requests.empty());
    // Needed before the next row, whose startApp() replaces the container this App refers to.
    app->dispose();
  }
}

TEST_F(AppTest, TrayPressesAndMenuItems) {
  // Connected before the App starts, so the first reconciliation finds a tunnel that this App did
  // not ask for.
  facade->setConnected("1", true);
  startApp();
  readiness.back().complete(ServiceReadiness::available);
  loop.runUntilIdle();

  struct Case {
    const char* name;
    std::function<void(TrayListener&)> act;
    std::vector<std::string> calls;
  };
  // The rows share one App and run in order, so "exit", which destroys the tray and the window,
  // has to stay last.
  const Case cases[] = {
      {"left press",
       [](TrayListener& l) { l.onTrayIconMouseDown(); },
       {"window.show", "window.focus"}},
      {"right press", [](TrayListener& l) { l.onTrayIconRightMouseDown(); }, {"tray.popUp"}},
      {"open",
       [](TrayListener& l) { l.onTrayMenuItemClick("open"); },
       {"window.show", "window.focus"}},
      {"unknown key", [](TrayListener& l) { l.onTrayMenuItemClick("settings"); }, {}},
      {"exit",
       [](TrayListener& l) { l.onTrayMenuItemClick("exit"); },
       {"tray.destroy", "window.destroy"}},
  };
  for (const Case& c : cases) {
    window->calls.clear();
    c.act(*tray->listener);
    loop.runUntilIdle();
    EXPECT_EQ(window->calls, c.calls) << c.name;
  }
  EXPECT_EQ(facade->disconnectCalls, 0) << "Exit while connected sends nothing";
  EXPECT_TRUE(facade->requests.empty());
  // A tunnel found at start is shown as unverified, not as connected, and Exit leaves that state
  // as it was.
  EXPECT_EQ(container->read(connection::vpnProvider).status, connection::VpnStatus::unverified);
}

TEST_F(AppTest, PlatformBrightnessAndAnimationSettingsAreFollowed) {
  startApp();
  int rebuilds = 0;
  // Set before either event, so the counter would also show a rebuild caused by the brightness
  // change.
  app->setRebuild([&rebuilds] { ++rebuilds; });
  EXPECT_EQ(container->read(settings::systemBrightnessProvider), settings::Brightness::light);

  appearance->now = settings::Brightness::dark;
  // The new value is read back with no loop turn between: the App passes it to the provider within
  // the call.
  appearance->observer->onPlatformBrightnessChanged();
  EXPECT_EQ(container->read(settings::systemBrightnessProvider), settings::Brightness::dark);

  appearance->noAnimations = true;
  appearance->observer->onAccessibilityFeaturesChanged();
  EXPECT_EQ(app->build().themeAnimation, 0ms);
  // One rebuild after two events: brightness reaches its readers through the provider, while the
  // animation setting, which build() reads, needs the rebuild callback.
  EXPECT_EQ(rebuilds, 1);
  appearance->noAnimations = false;
  appearance->observer->onAccessibilityFeaturesChanged();
  EXPECT_EQ(app->build().themeAnimation, 200ms);
  EXPECT_EQ(rebuilds, 2);
}

// The service stops while the window is open and comes back later, with nothing held or with a
// tunnel another program made: readiness and the connection state follow, with no user action.
TEST_F(AppTest, ReadinessFollowsAStoppedServiceOnABackOffAndReconcilesWhenItReturns) {
  using connection::testing::Answer;
  using Snapshot = std::optional<service::DesktopVpnStatusSnapshot>;
  struct Case {
    const char* name;
    bool returnsConnected;
    connection::VpnStatus expected;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"returns idle", false, connection::VpnStatus::disconnected, std::nullopt},
      {"returns connected", true, connection::VpnStatus::unverified,
       connection::messages::kVerifyRestoration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh facade for each row starts its call counts at zero, so the absolute counts below
    // hold in both rows.
    facade->release();
    facade = std::make_shared<FakeDesktopVpnService>();
    // Runs the product's own readiness check, so `availabilityCalls` counts real checks and the
    // `readiness` queue stays unused.
    startApp(true);
    auto readinessNow = [this] { return container->read(service::serviceReadinessProvider); };
    ASSERT_EQ(facade->availabilityCalls, 1);
    ASSERT_TRUE(readinessNow().hasValue());
    ASSERT_EQ(container->read(connection::vpnProvider).status, connection::VpnStatus::disconnected);

    // The service stops: its pipe closes, and every check fails until it is back.
    const async::Duration retries[] = {3s, 6s, 12s, 24s, 48s, 60s, 60s};
    const auto stopped = std::make_exception_ptr(
        service::ReadinessException(service::ReadinessFailure::serviceQuery));
    // One failure more than there are retries, hence `<=`: eight in all, one for the check made at
    // once when the link is lost and seven for the retries. The check after those finds the queue
    // empty and succeeds.
    for (std::size_t i = 0; i <= std::size(retries); ++i) {
      facade->availability.push_back({std::nullopt, stopped});
      // A failed check is followed by a reconciliation too, so the status reads have to fail along
      // with it.
      facade->statuses.push_back(Answer<Snapshot>::fails());
    }
    facade->emitDisconnected("pipe_closed");
    loop.runUntilIdle();
    EXPECT_EQ(facade->availabilityCalls, 2) << "the lost link is checked at once";
    EXPECT_TRUE(readinessNow().hasError()) << "the settings screen no longer says Ready";
    // The status cannot be read, so the App no longer claims to be disconnected.
    EXPECT_EQ(container->read(connection::vpnProvider).status, connection::VpnStatus::unverified);

    // A second close while failing, and the retries on the back-off.
    facade->emitDisconnected("pipe_closed");
    loop.runUntilIdle();
    EXPECT_EQ(facade->availabilityCalls, 2) << "the back-off decides, not every close";
    // The check at the start and the one after the first close.
    int calls = 2;
    for (const async::Duration wait : retries) {
      // Stops 1 ms short and then steps onto the deadline, which pins each retry to its exact
      // time. For the first wait the count is still 2 at 2.999 s and 3 at 3 s; after the seventh
      // it is 9.
      loop.advance(wait - 1ms);
      EXPECT_EQ(facade->availabilityCalls, calls) << "before " << wait.count() << " us";
      loop.advance(1ms);
      EXPECT_EQ(facade->availabilityCalls, ++calls);
    }

    // The service is back.
    if (c.returnsConnected) facade->setConnected("1", true);
    loop.advance(60s);
    // The eighth wait is at the cap as well, which makes this the tenth check.
    EXPECT_EQ(facade->availabilityCalls, calls + 1);
    EXPECT_TRUE(readinessNow().hasValue());
    const connection::VpnState& s = container->read(connection::vpnProvider);
    EXPECT_EQ(s.status, c.expected);
    // The idle row expects no message at all; a tunnel found on return asks for verification
    // instead.
    EXPECT_EQ(s.connectError, c.message);
    EXPECT_EQ(s.networkBlocked, c.returnsConnected);
    // Recovery only looks: nothing is sent to the service, even when a tunnel is found.
    EXPECT_EQ(facade->disconnectCalls, 0);
    EXPECT_TRUE(facade->requests.empty());

    // Ready again: no more checks until something happens, and the back-off starts anew.
    loop.advance(10min);
    EXPECT_EQ(facade->availabilityCalls, calls + 1);
    // Back from the 60 s cap to the first step, so a later outage is again followed closely.
    EXPECT_EQ(app->readinessFollowUp().nextRetry(), 3s);
    // The window comes back from the tray: the check runs again.
    tray->listener->onTrayIconMouseDown();
    loop.runUntilIdle();
    // The eleventh check comes from the press itself, with no clock advance.
    EXPECT_EQ(facade->availabilityCalls, calls + 2);
    // The App goes before its container, and both before the next row releases this facade.
    app->dispose();
    container.reset();
  }
}

}  // namespace
}  // namespace quillmere::shell
