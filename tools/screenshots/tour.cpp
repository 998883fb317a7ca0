/*
 * Drives the application's App and window on simulated surroundings and turns the window into
 * pictures. The constructor puts fakes into the provider container; start() then builds the window
 * and the App and has to come before anything that shows or draws a screen. A typical step pokes a
 * notifier, the scripted service or the transport's handler, moves the virtual clock with run(),
 * reads the provider state back and returns a message if the expected state was not reached, or an
 * empty string. The service's hold, the current handler and firstChoice_ carry over from one step
 * to the next, so the order of steps matters.
 */
#include "tour.h"

#include <QApplication>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "catalog/servers_notifier.h"
#include "connection/notification_service.h"
#include "connection/vpn_notifier.h"
#include "core/json/json.h"
#include "platform/fake_notifier.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "shell/appearance_providers.h"
#include "tour_window.h"
#include "ui/elements/v2_motion_host.h"

namespace quillmere::tour {

namespace {

using namespace std::chrono_literals;

// The App's surroundings: a window and a tray that only take note.
class TourWindowPort final : public shell::WindowPort {
 public:
  void addListener(shell::WindowListener*) override {}
  void removeListener(shell::WindowListener*) override {}
  void setPreventClose(bool) override {}
  void show() override {}
  void focus() override {}
  void hide() override {}
  void minimize() override {}
  void destroy() override {}
};

class TourTrayPort final : public shell::TrayPort {
 public:
  void addListener(shell::TrayListener*) override {}
  void removeListener(shell::TrayListener*) override {}
  // The tray's futures come back already done, so a caller waiting on one is not held up on the
  // virtual clock.
  async::Future<void> setIcon(std::string) override { return async::Future<void>::done(); }
  async::Future<void> setToolTip(std::string) override { return async::Future<void>::done(); }
  async::Future<void> setContextMenu(std::vector<shell::TrayMenuItem>) override {
    return async::Future<void>::done();
  }
  void popUpContextMenu() override {}
  void destroy() override {}
  bool shown() const override { return true; }
};

// Gives a fixed answer instead of asking the machine, so the pictures do not depend on where the
// tour runs.
class StillStartupService final : public settings::StartupService {
 public:
  async::Future<bool> isEnabled() override { return async::Future<bool>::value(true); }
};

// Locations the catalog lists but holds back once the API answers again after its outage (the
// entries' own verdicts, as the API sends them), and what each one is drawn with.
struct HeldBack {
  std::int64_t id;
  const char* key;
  const char* text;  // the member's new text, or null for a number
  // Read only when `text` is null.
  int number;
};
// The ids have to exist in the catalog that the constructor's seed and location count produce;
// holdBackLocations() fails if one is not listed. The last row has a null text, so holdBack()
// writes the integer 1 into that entry and not a string.
constexpr HeldBack kHeldBack[] = {
    {5, "windows_compatibility_v1", "failed", 0},       // Windows connection check failed
    {8, "windows_compatibility_v1", "compression", 0},  // Windows check pending
    {13, "windows_compatibility_v1", "pending", 0},     // Windows compatibility unverified
    {17, "health_stale_after_seconds", nullptr, 1},     // stale health: currently unavailable
};

// Parses the reply, overwrites one member per matching row of kHeldBack and writes the result back
// into `body`. A body that is no JSON object with "servers" is left as it came.
void holdBack(std::string& body) {
  std::optional<json::Json> catalog = json::parse(body);
  if (!catalog || !catalog->is_object() || !catalog->contains("servers")) return;
  for (json::Json& entry : (*catalog)["servers"]) {
    const json::Member<std::int64_t> id = json::readInteger(entry, "id");
    // The search goes on after a match, so one location may have several rows that each change
    // another member.
    for (const HeldBack& held : kHeldBack) {
      if (id.value != held.id) continue;
      if (held.text != nullptr) {
        entry[held.key] = held.text;
      } else {
        entry[held.key] = held.number;
      }
    }
  }
  body = catalog->dump();
}

// The API simulator's replies, handed over in memory; with `holdingBack`, the catalog holds back
// the locations above.
void serve(tools::ApiSimulator& api,
           const std::shared_ptr<platform::FakeHttpTransport::Exchange>& exchange,
           bool holdingBack = false) {
  const platform::HttpRequest& sent = exchange->request();
  const QUrl url(QString::fromStdString(sent.url));
  tools::ApiSimulator::Request request;
  request.method = sent.method;
  // The simulator takes path and query apart: "/x/guest/list?a=b" becomes the path "/x/guest/list"
  // and the query "a=b". The suffix test below relies on the query being gone.
  request.path = url.path().toStdString();
  request.query = url.query().toStdString();
  // Names are lowered because header names are case-insensitive while the map's keys are not. Two
  // fields whose names differ only in case end up as one, with the later value.
  for (const auto& [name, value] : sent.headers.fields())
    request.headers[QString::fromStdString(name).toLower().toStdString()] = value;
  request.body = sent.body;
  tools::ApiSimulator::Reply reply = api.handle(request);
  // Only a successful catalog reply is edited; errors and replies to other paths go through as the
  // simulator made them.
  if (holdingBack && reply.status == 200 && request.path.ends_with("/guest/list"))
    holdBack(reply.body);
  platform::HttpHeaders headers;
  for (const auto& [name, value] : reply.headers)
    headers.add(name, value);
  exchange->reply(reply.status, std::move(headers), reply.body);
}

// A fixed installation id: the tour's random generator gives the same bytes every run.
void fixedRandom(std::span<std::uint8_t> out) {
  // The state is local, so each call starts over at 0x5a and two requests of the same length get
  // equal bytes. The sequence begins 0x5a, 0xa1, 0xc8: 90 * 33 + 7 = 2977, which is 161 modulo
  // 256, and 161 * 33 + 7 = 5320, which is 200.
  std::uint8_t next = 0x5a;
  for (auto& byte : out) {
    byte = next;
    next = static_cast<std::uint8_t>(next * 33 + 7);
  }
}

}  // namespace

const char* screenName(Screen screen) {
  switch (screen) {
    case Screen::home:
      return "home";
    case Screen::locations:
      return "locations";
    case Screen::settings:
      return "settings";
  }
  // Reached only by a value outside the enum. With no default case in the switch, compilers can
  // warn when a new screen is not handled.
  return "?";
}

async::WallTime tourWallStart() {
  using namespace std::chrono;
  // sys_days counts in UTC, so the machine's time zone does not shift the tour's start.
  return sys_days{year{2026} / March / 14} + 9h + 41min;
}

Tour::Tour()
    : loop_(tourWallStart()),
      preferences_(std::make_shared<platform::MemoryPreferencesStore>()),
      service_(std::make_shared<TourVpnService>()),
      transport_(std::make_shared<platform::FakeHttpTransport>()) {
  tools::ApiSimulatorOptions options;
  // Seed and count fix the catalog, and with it the ids that kHeldBack names and the location that
  // start() ends up with.
  options.catalog.seed = 7;
  options.catalog.locations = 24;
  options.logRequests = false;
  // The simulator reads the tour's clock, so the times it works with move only when the loop is
  // advanced.
  options.clock = [this] { return loop_.wallNow(); };
  api_ = std::make_unique<tools::ApiSimulator>(options, std::string(), std::string());
  // The handler holds a bare pointer to the simulator that api_ owns. Later steps replace the
  // handler but keep the simulator, so api_ must not be reset while the transport can still be
  // asked.
  transport_->setHandler([api = api_.get()](const auto& exchange) { serve(*api, exchange); });

  motion_.set(/*animations=*/false);
  // The motion host is a process-wide instance that now points at a member of this object; the
  // destructor has to take the pointer back.
  ui::design::V2MotionHost::instance().setPreferences(&motion_);

  // Preset before the container exists, so the first reader of the preferences already finds them.
  preferences_->preset("killSwitch", true);
  preferences_->preset("dnsLeakProtection", true);

  // service_ and transport_ are shared with the container: the application uses them through its
  // providers while the steps script the same objects from outside.
  container_ = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
      service::desktopVpnServiceProvider.overrideWithValue(
          std::shared_ptr<service::DesktopVpnService>(service_)),
      platform::httpTransportProvider.overrideWithValue(
          std::shared_ptr<platform::HttpTransport>(transport_)),
      platform::preferencesProvider.overrideWithValue(platform::openerOf(preferences_)),
      platform::secureRandomProvider.overrideWithValue(platform::RandomBytes(fixedRandom)),
      settings::startupServiceProvider.overrideWithValue(
          std::shared_ptr<settings::StartupService>(std::make_shared<StillStartupService>())),
      connection::notificationServiceProvider.overrideWithValue(
          std::make_shared<connection::NotificationService>(
              std::make_shared<platform::FakeNotifier>())),
      settings::platformBrightnessProvider.overrideWithValue(
          std::function<settings::Brightness()>([] { return settings::Brightness::dark; })),
      shell::platformAppearanceProvider.overrideWithValue(
          std::shared_ptr<shell::PlatformAppearance>(std::make_shared<shell::FixedAppearance>(
              settings::Brightness::dark, /*animationsDisabled=*/true))),
      shell::animationsDisabledProvider.overrideWith([](providers::Ref&) { return true; }),
  });
}

Tour::~Tour() {
  // app_ is still null if start() was never called.
  if (app_) app_->dispose();
  // The window was built on the container, so it goes before the container is disposed.
  window_.reset();
  container_->dispose();
  // Work queued by the disposals runs here, while the members it may refer to still exist.
  loop_.runUntilIdle();
  // motion_ is about to be destroyed, and the motion host outlives it.
  ui::design::V2MotionHost::instance().setPreferences(nullptr);
}

void Tour::run(async::Duration duration) {
  constexpr async::Duration kStep = 100ms;
  for (async::Duration done{0}; done < duration; done += kStep) {
    // The last step is cut to what remains: 250ms advances by 100, 100 and 50ms. Qt gets its turn
    // after each step, so widgets can react, and post new work to the loop, before the clock moves
    // on.
    loop_.advance(std::min(kStep, duration - done));
    QCoreApplication::processEvents();
  }
  // This also happens for a duration of zero, which still settles work that is already due.
  loop_.runUntilIdle();
  QCoreApplication::processEvents();
}

std::string Tour::start() {
  window_ = createTourWindow(*container_);
  shell::AppPorts ports;
  ports.window = std::make_shared<TourWindowPort>();
  ports.tray = std::make_shared<TourTrayPort>();
  ports.appearance = container_->read(shell::platformAppearanceProvider);
  app_ = std::make_shared<shell::App>(*container_, ports);
  app_->start();
  // The screens watch the catalog from the start; so does the tour.
  (void)container_->read(catalog::serversProvider);
  // Gives the catalog request time to be answered before its result is read.
  run(2s);
  // Two favourites, as a user of some weeks would have.
  auto servers = container_->read(catalog::serversProvider.notifier());
  // The state is copied once, so marking favourites below does not disturb the list being walked.
  const catalog::ServersState catalog = container_->read(catalog::serversProvider);
  const auto offered = catalog.eligible();
  // Marks the second and the fourth offered location (i = 1 and 3). With two or three offered only
  // the second is marked, with fewer none.
  for (std::size_t i = 1; i < offered.size() && i <= 3; i += 2)
    (void)servers->toggleFavourite(offered[i].id);
  (void)container_->read(connection::vpnProvider.notifier())->chooseDefaultLocation();
  run(1s);
  if (offered.empty()) return "the catalog offers no location";
  // Kept for later steps: chooseSlower() looks for something else, chooseFirstChoice() returns to
  // it, and holdBackLocations() makes sure it stays available.
  firstChoice_ = container_->read(connection::vpnProvider).currentServer;
  if (!firstChoice_) return "no location was chosen";
  return {};
}

std::optional<catalog::ServerModel> Tour::connectTarget() {
  // As the home screen's button does: the catalog's present entry for the chosen location.
  const connection::VpnState vpn = container_->read(connection::vpnProvider);
  if (!vpn.currentServer) return std::nullopt;
  // Matches by id and hands out the catalog's entry rather than the copy in the connection state.
  // A chosen location that is no longer eligible gives no target.
  for (const catalog::ServerModel& m : container_->read(catalog::serversProvider).eligible()) {
    if (m.id == vpn.currentServer->id) return m;
  }
  return std::nullopt;
}

std::string Tour::beginConnect() {
  auto vpn = container_->read(connection::vpnProvider.notifier());
  const std::optional<catalog::ServerModel> target = connectTarget();
  if (!target) return "no location to connect to";
  // Must precede connect(), because the service decides when it is asked whether to park the final
  // step.
  service_->hold(true);
  (void)vpn->connect(*target);
  // 600ms in all: the service's CONNECTING event is due at 300ms, and the hold keeps CONNECTED
  // from following.
  run(TourVpnService::kConnectingAfter + 300ms);
  const connection::VpnState now = container_->read(connection::vpnProvider);
  if (now.status != connection::VpnStatus::connecting) {
    return std::string("the connection is not coming up: ") +
           std::string(connection::vpnStatusName(now.status)) + " " + now.connectError.value_or("");
  }
  return {};
}

std::string Tour::finishConnect(async::Duration session) {
  service_->hold(false);
  // Releasing the hold arms a timer of 1200 - 300 = 900ms. Running 2200ms reaches it and leaves
  // 1300ms for the first measurements, before `session` is added.
  run(TourVpnService::kConnectedAfter + 1s);
  run(session);
  const connection::VpnState after = container_->read(connection::vpnProvider);
  if (after.status != connection::VpnStatus::connected) {
    return std::string("the connection ended ") +
           std::string(connection::vpnStatusName(after.status)) + ": " +
           after.connectError.value_or("");
  }
  // A connected state alone is not enough: the pictures need a download rate and a ping.
  if (after.downloadMbps <= 0 || !after.livePingMs) return "the session measured nothing";
  return {};
}

std::string Tour::beginDisconnect() {
  service_->hold(true);
  (void)container_->read(connection::vpnProvider.notifier())->disconnect();
  // Stops at 400ms, half the usual confirmation time; finishDisconnect() lets the service use up
  // the other half.
  run(TourVpnService::kDisconnectedAfter / 2);
  if (container_->read(connection::vpnProvider).status != connection::VpnStatus::disconnecting)
    return "the disconnect is not under way";
  return {};
}

std::string Tour::finishDisconnect() {
  service_->hold(false);
  run(TourVpnService::kDisconnectedAfter + 1s);
  const connection::VpnState after = container_->read(connection::vpnProvider);
  // The status has to be disconnected and no recovery may be pending; either one alone does not
  // count as confirmed.
  if (after.status != connection::VpnStatus::disconnected || after.recoveryRequired())
    return "the disconnect was not confirmed";
  return {};
}

std::string Tour::failedConnect() {
  service_->failNextConnect();
  auto vpn = container_->read(connection::vpnProvider.notifier());
  const std::optional<catalog::ServerModel> target = connectTarget();
  if (!target) return "no location to connect to";
  (void)vpn->connect(*target);
  // The scripted error is due after 300ms, so this leaves ample time for the controller to settle
  // on it.
  run(TourVpnService::kConnectedAfter + 1s);
  const connection::VpnState after = container_->read(connection::vpnProvider);
  // Both are needed: being disconnected without an error would look the same as never having
  // tried.
  if (after.status != connection::VpnStatus::disconnected || !after.connectError)
    return "the failed connect shows no failure";
  return {};
}

std::string Tour::chooseSlower() {
  const auto offered = container_->read(catalog::serversProvider).eligible();
  // Points into `offered`, the local copy, which lives until the function returns.
  const catalog::ServerModel* slower = nullptr;
  for (const catalog::ServerModel& m : offered) {
    // Looks for the highest measured latency, leaving out the first choice and entries with no
    // positive measurement. The comparison is strict, so of two locations at 80 ms the earlier one
    // is kept. Without a first choice nothing qualifies.
    if (firstChoice_ && m.id != firstChoice_->id && m.measuredLatencyMs > 0 &&
        (slower == nullptr || m.measuredLatencyMs > slower->measuredLatencyMs))
      slower = &m;
  }
  if (slower == nullptr) return "no slower location";
  container_->read(connection::vpnProvider.notifier())->selectServer(*slower);
  run(1s);
  return {};
}

std::string Tour::chooseFirstChoice() {
  if (!firstChoice_) return "no first choice";
  container_->read(connection::vpnProvider.notifier())->selectServer(*firstChoice_);
  run(1s);
  return {};
}

void Tour::search(const std::string& text) {
  (void)container_->read(catalog::serversProvider.notifier())->setSearch(text);
  showTourScreen(*container_, Screen::locations);
  run(1s);
  // The field is looked up in the window, so the locations screen is shown and given time first.
  // The search itself was already set through the notifier.
  setTourSearchField(*window_, text);
  run(500ms);
}

std::string Tour::breakCatalog() {
  // Every request gets a 503 from now on, not just the catalog's, until holdBackLocations()
  // installs a working handler.
  transport_->setHandler(
      [](const auto& exchange) { exchange->reply(503, platform::HttpHeaders{}, std::string()); });
  (void)container_->read(catalog::serversProvider.notifier())->refresh(/*force=*/true);
  run(3s);
  if (!container_->read(catalog::serversProvider).availabilityIssue())
    return "the failed refresh left no availability issue";
  return {};
}

std::string Tour::holdBackLocations() {
  // A start choice among the rows of kHeldBack would become ineligible and leave connectTarget()
  // empty, so the step refuses before it changes anything.
  for (const HeldBack& held : kHeldBack) {
    if (firstChoice_ && firstChoice_->id == std::to_string(held.id))
      return "the location chosen at the start would be held back";
  }
  transport_->setHandler(
      [api = api_.get()](const auto& exchange) { serve(*api, exchange, /*holdingBack=*/true); });
  (void)container_->read(catalog::serversProvider.notifier())->refresh(/*force=*/true);
  run(3s);
  const catalog::ServersState state = container_->read(catalog::serversProvider);
  if (state.availabilityIssue()) return "the catalog could not be loaded again";
  // Each location must still be in the full list and be absent from the eligible one. If id 8 were
  // listed but still eligible, the step would fail with "location 8 is not listed as held back".
  for (const HeldBack& held : kHeldBack) {
    const std::string id = std::to_string(held.id);
    bool listed = false;
    for (const catalog::ServerModel& m : state.servers)
      listed = listed || m.id == id;
    bool offered = false;
    for (const catalog::ServerModel& m : state.eligible())
      offered = offered || m.id == id;
    if (!listed || offered) return "location " + id + " is not listed as held back";
  }
  return {};
}

std::string Tour::recover() {
  // With a hold still on, the service would park the confirmation and the disconnect would never
  // end.
  service_->hold(false);
  (void)container_->read(connection::vpnProvider.notifier())->disconnect();
  run(TourVpnService::kDisconnectedAfter + 1s);
  const connection::VpnState after = container_->read(connection::vpnProvider);
  if (after.status != connection::VpnStatus::disconnected || after.recoveryRequired())
    return "the recovery did not end";
  return {};
}

std::string Tour::openUnavailableGroup() {
  showTourScreen(*container_, Screen::locations);
  run(1s);
  // The window code has no clock of its own, so it is handed a callback that runs the tour's for
  // 500ms whenever it needs the list to settle.
  if (std::string error = openTourUnavailableGroup(*window_, [this] { run(500ms); });
      !error.empty())
    return error;
  run(500ms);
  return {};
}

std::string Tour::connect(async::Duration session) {
  if (std::string error = beginConnect(); !error.empty()) return error;
  return finishConnect(session);
}

std::string Tour::drop() {
  // The service ignores this unless its tunnel is up, so a connected session must come first;
  // otherwise the check below fails.
  service_->dropTunnel();
  run(2s);
  if (!container_->read(connection::vpnProvider).recoveryRequired()) {
    return "the drop did not lead to recovery";
  }
  return {};
}

void Tour::setTheme(settings::AppThemeMode mode) {
  container_->read(settings::settingsProvider.notifier())->setThemeMode(mode);
  applyTourTheme(*container_, mode);
  run(1s);
}

std::optional<QImage> Tour::render(Screen screen, int width, int height, std::string* error,
                                   bool wholePage) {
  // `error` must not be null: each failure below writes through it.
  showTourScreen(*container_, screen);
  window_->resize(width, height);
  run(500ms);
  // As tall as the page: what scrolls at this height is added, until nothing scrolls.
  for (int round = 0; wholePage && round < 4; ++round) {
    // Layout can change as the window grows, so the hidden height is measured again after each
    // resize, at most four times. A window 800 high with 350 hidden becomes 1150; if the next
    // round finds nothing hidden, the loop ends.
    const int hidden = hiddenTourPageHeight(*window_);
    if (hidden <= 0) break;
    height += hidden;
    window_->resize(width, height);
    run(500ms);
  }
  // Checked before the empty page, since isEmptyTourScreen() answers false when there is no screen
  // at all.
  if (const std::string missing = missingTourScreen(*window_, screen); !missing.empty()) {
    *error = missing;
    return std::nullopt;
  }
  if (isEmptyTourScreen(*window_, screen)) {
    *error =
        std::string("the ") + screenName(screen) + " section shows an empty page, not its screen";
    return std::nullopt;
  }
  // At a display scale the picture has that many device pixels for each of the window's.
  const qreal scale = window_->devicePixelRatioF();
  QImage image = window_->grab().toImage();
  // At a scale of 1.5 a window 1200 wide must give an image 1800 wide. This also catches a window
  // that did not take the requested size, for instance because of a minimum size.
  if (image.isNull() || image.width() != qRound(width * scale) ||
      image.height() != qRound(height * scale)) {
    *error = "the window could not be drawn at " + std::to_string(width) + "×" +
             std::to_string(height) + " (scale " + std::to_string(scale) + ")";
    return std::nullopt;
  }
  // A screen that draws nothing leaves one colour everywhere.
  const QRgb first = image.pixel(0, 0);
  bool drawn = false;
  // Samples every seventh pixel in both directions and stops at the first that differs from the
  // corner, so a picture with content is usually settled quickly.
  for (int y = 0; y < image.height() && !drawn; y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      if (image.pixel(x, y) != first) {
        drawn = true;
        break;
      }
    }
  }
  if (!drawn) {
    *error = std::string("the ") + screenName(screen) + " screen draws nothing";
    return std::nullopt;
  }
  return image;
}

}  // namespace quillmere::tour
