// The window program end to end in one process: the product's wiring with the demo's places, over
// the real Linux service link to the service simulator and over real TLS to the API simulator. The
// App runs with the real window and window port; only the tray is faked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/servers_notifier.h"
#include "connection/notification_service.h"
#include "connection/vpn_notifier.h"
#include "demo_places.h"
#include "platform/fake_notifier.h"
#include "platform/qt/qt_event_loop.h"
#include "settings/settings_notifier.h"
#include "shell/app.h"
#include "shell/appearance_providers.h"
#include "shell/composition_root.h"
#include "shell/qt/desktop_app.h"
#include "shell/qt/qt_window_port.h"
#include "ui/elements/info_line.h"
#include "ui/elements/v2_text.h"
#include "ui/screens/frame/main_window.h"
#include "ui/screens/frame/screen_registry.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/section/app_section.h"

namespace quillmere::integration {
namespace {

using connection::VpnState;
using connection::VpnStatus;

// Runs Qt's events until `done` holds; the limit only guards a broken run.
bool runUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return done();
}

std::vector<std::string> lines(const QString& file) {
  std::vector<std::string> out;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& l : in.readAll().split('\n')) {
    if (!l.isEmpty()) out.push_back(l.toStdString());
  }
  return out;
}

// The tray as the App sees it: it keeps what it was given and lets the test click.
class FakeTray final : public shell::TrayPort {
 public:
  void addListener(shell::TrayListener* l) override { listener = l; }
  void removeListener(shell::TrayListener* l) override {
    if (listener == l) listener = nullptr;
  }
  async::Future<void> setIcon(std::string path) override {
    icon = std::move(path);
    return async::Future<void>::done();
  }
  async::Future<void> setToolTip(std::string text) override {
    toolTip = std::move(text);
    return async::Future<void>::done();
  }
  async::Future<void> setContextMenu(std::vector<shell::TrayMenuItem> items) override {
    menu = std::move(items);
    return async::Future<void>::done();
  }
  void popUpContextMenu() override {}
  void destroy() override { destroyed = true; }
  bool shown() const override { return true; }

  shell::TrayListener* listener = nullptr;
  std::string icon;
  std::string toolTip;
  std::vector<shell::TrayMenuItem> menu;
  bool destroyed = false;
};

struct WindowEndToEnd : ::testing::Test {
  QTemporaryDir work;
  QProcess service;
  QProcess api;
  QString record;
  int apiPort = 0;

  void SetUp() override {
    ASSERT_TRUE(work.isValid());
    const QString dir = work.filePath("service");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_EQ(::chmod(dir.toLocal8Bit().constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(work.filePath("state")));
    record = work.filePath("service.record");

    service.setProgram(QStringLiteral(QM_SERVICE_SIMULATOR));
    service.setArguments(
        {"--dir", dir, "--record", record, "--connect-delay-ms", "200", "--control", "stdin"});
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start();
    ASSERT_TRUE(service.waitForStarted(10000));
    ASSERT_TRUE(runUntil([&] { return recorded("listening "); }));

    api.setProgram(QStringLiteral(QM_API_SIMULATOR));
    api.setArguments({"--locations", "24", "--seed", "7", "--cert-out", work.filePath("api.pem")});
    api.start();
    ASSERT_TRUE(api.waitForStarted(10000));
    QByteArray line;
    ASSERT_TRUE(runUntil([&] {
      line += api.readAllStandardOutput();
      return line.contains('\n');
    }));
    const QList<QByteArray> words = line.trimmed().split(' ');
    ASSERT_EQ(words.size(), 3);
    apiPort = words[2].toInt();
  }

  void TearDown() override {
    for (QProcess* p : {&service, &api}) {
      p->kill();
      p->waitForFinished(5000);
    }
  }

  bool recorded(const std::string& prefix) {
    const auto all = lines(record);
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  std::size_t count(const std::string& prefix) {
    const auto all = lines(record);
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // The command lines the service received, in order.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    for (const auto& l : lines(record)) {
      if (l.rfind("recv ", 0) == 0) out.push_back(l.substr(l.find(' ', 5) + 1));
    }
    return out;
  }

  std::vector<providers::Override> overrides() {
    demo::DemoPlaces places{work.filePath("service").toStdString(),
                            "https://127.0.0.1:" + std::to_string(apiPort) + "/api/v1",
                            work.filePath("api.pem").toStdString(),
                            work.filePath("state").toStdString()};
    std::string error;
    auto demo = demo::placeOverrides(places, &error);
    EXPECT_TRUE(demo) << error;
    std::vector<providers::Override> all = shell::desktopOverrides();
    for (auto& o : *demo)
      all.push_back(std::move(o));
    all.push_back(connection::notificationServiceProvider.overrideWithValue(
        std::make_shared<connection::NotificationService>(notifier)));
    all.push_back(shell::platformAppearanceProvider.overrideWithValue(
        std::shared_ptr<shell::PlatformAppearance>(std::make_shared<shell::FixedAppearance>())));
    return all;
  }

  std::shared_ptr<platform::FakeNotifier> notifier = std::make_shared<platform::FakeNotifier>();
};

// The window program as its start makes it: the window, the App with a fake tray, both started.
struct RunningWindow {
  RunningWindow(std::vector<providers::Override> overrides, std::string trayIconPath)
      : container(std::move(overrides)), window(container) {
    shell::AppPorts ports;
    ports.window = std::make_shared<shell::QtWindowPort>(&window);
    ports.tray = tray;
    ports.appearance = container.read(shell::platformAppearanceProvider);
    ports.trayIconPath = std::move(trayIconPath);
    app = std::make_shared<shell::App>(container, ports);
    window.show();
    app->start();
  }

  platform::QtEventLoop loop;
  providers::ProviderContainer container;
  ui::MainWindow window;
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<shell::App> app;
};

TEST_F(WindowEndToEnd, ConnectsSwitchesSurvivesADropAndExitsWithoutACommand) {
  RunningWindow run(overrides(), "logo_icon.ico");
  auto& container = run.container;
  auto& window = run.window;
  auto& tray = run.tray;
  auto& app = run.app;
  auto vpn = container.read(connection::vpnProvider.notifier());
  auto state = [&] { return container.read(connection::vpnProvider); };

  // The catalog arrives over TLS and a default location is chosen.
  ASSERT_TRUE(
      runUntil([&] { return !container.read(catalog::serversProvider).eligible().empty(); }));
  const std::vector<catalog::ServerModel> offered =
      container.read(catalog::serversProvider).eligible();
  ASSERT_GE(offered.size(), 2u);
  ASSERT_TRUE(runUntil([&] { return tray->listener != nullptr && !tray->menu.empty(); }));

  // Choose a location, connect: connected once the service confirms, with a live session.
  vpn->selectServer(offered[0]);
  ASSERT_EQ(state().currentServer->id, offered[0].id);
  (void)vpn->connect(offered[0]);
  ASSERT_TRUE(runUntil([&] { return state().status == VpnStatus::connected; }))
      << connection::vpnStatusName(state().status);
  ASSERT_TRUE(runUntil([&] { return state().sessionDuration >= std::chrono::seconds(1); }));
  EXPECT_EQ(state().currentServer->id, offered[0].id);

  // Switch to another location.
  (void)vpn->connect(offered[1]);
  ASSERT_TRUE(runUntil([&] {
    return state().status == VpnStatus::connected && state().currentServer->id == offered[1].id;
  }));
  const auto commands = received();
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& l) {
    return l.find("\"SWITCH\"") != std::string::npos;
  }));

  // The simulator drops the tunnel with its protection holding: "Recovery required".
  service.write("drop\n");
  ASSERT_TRUE(runUntil([&] { return state().recoveryRequired(); }));
  ASSERT_TRUE(runUntil([&] { return recorded("control drop"); }));

  // Disconnect: normal network access is back.
  (void)vpn->disconnect();
  ASSERT_TRUE(runUntil(
      [&] { return state().status == VpnStatus::disconnected && !state().recoveryRequired(); }));

  // Closing hides the window to the tray; the tray stays.
  window.close();
  ASSERT_TRUE(runUntil([&] { return !window.isVisible(); }));
  EXPECT_FALSE(tray->destroyed);

  // Exit from the tray ends the run and sends nothing to the service.
  const std::size_t before = received().size();
  QTimer::singleShot(0, [&] { tray->listener->onTrayMenuItemClick(shell::kTrayExitKey); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(20000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(tray->destroyed);
  app->dispose();
  container.dispose();
  // Once the service has seen every connection of the run close, nothing more can arrive.
  EXPECT_TRUE(runUntil([&] { return count("accept ") == count("closed "); }));
  EXPECT_EQ(received().size(), before);
}

// The same run through the screens, by their keys: the catalog on the locations screen, a
// location chosen there, Connect on the home screen, a switch from the locations screen, the drop
// and Disconnect.
TEST_F(WindowEndToEnd, ThroughTheScreens) {
  RunningWindow run(overrides(), {});
  auto& container = run.container;
  auto& window = run.window;
  auto& app = run.app;
  auto section = container.read(ui::sectionProvider.notifier());
  auto state = [&] { return container.read(connection::vpnProvider); };
  auto shownIs = [&](ui::AppSection wanted) {
    window.shell()->flush();
    const QWidget* screen = window.shell()->sectionArea()->screen();
    return window.shell()->section() == wanted && screen != nullptr;
  };
  // Every section shows its own screen, not the shell's empty page.
  for (const ui::AppSection s : {ui::AppSection::servers, ui::AppSection::home}) {
    section->set(s);
    ASSERT_TRUE(runUntil([&] { return shownIs(s); }));
    ASSERT_NE(window.shell()->sectionArea()->screen()->objectName(), ui::emptySectionPageName(s));
  }
  auto find = [&](const char* key) { return window.findChild<QWidget*>(key); };
  auto headline = [&] {
    auto* label = window.findChild<QLabel*>("orbit-headline");
    return label == nullptr ? QString() : label->text();
  };
  auto list = [&] { return window.findChild<QListView*>(); };
  // Row 0 of the locations list is the page's header; the offered locations follow.
  auto tapRow = [&](int row) {
    QListView* view = list();
    emit view->activated(view->model()->index(row, 0));
  };

  // The catalog arrives over TLS and fills the locations screen.
  section->set(ui::AppSection::servers);
  ASSERT_TRUE(runUntil([&] { return list() != nullptr && list()->model()->rowCount() > 3; }));
  tapRow(1);
  ASSERT_TRUE(runUntil([&] { return shownIs(ui::AppSection::home); }));
  ASSERT_TRUE(state().currentServer);
  const std::string chosen = state().currentServer->id;

  auto* connect = qobject_cast<QAbstractButton*>(find("v2-connect"));
  ASSERT_NE(connect, nullptr);
  ASSERT_TRUE(runUntil([&] { return connect->isEnabled(); }));
  EXPECT_EQ(headline(), "Not connected");
  connect->click();
  ASSERT_TRUE(runUntil([&] { return headline() == "Connected"; })) << headline().toStdString();
  ASSERT_TRUE(runUntil([&] {
    const QWidget* live = find("home-live-session");
    return live != nullptr && live->isVisibleTo(&window);
  }));
  // The live session's figures move: rates above zero and totals that grow, as the card shows them.
  auto figure = [&](const char* key) {
    auto* text = dynamic_cast<ui::design::V2Text*>(find(key));
    return text == nullptr ? QString() : text->text();
  };
  auto receivedTotal = [&] {
    auto* line = dynamic_cast<ui::design::InfoLine*>(find("live-session-received"));
    return line == nullptr ? QString() : line->value()->text();
  };
  ASSERT_TRUE(runUntil([&] {
    return !figure("live-session-download-rate").isEmpty() &&
           figure("live-session-download-rate") != "0.0 Mbps";
  })) << figure("live-session-download-rate").toStdString();
  EXPECT_NE(figure("live-session-upload-rate"), "0.0 Mbps");
  const QString receivedBefore = receivedTotal();
  ASSERT_TRUE(runUntil([&] { return receivedTotal() != receivedBefore; }))
      << receivedBefore.toStdString();

  // A switch from the locations screen.
  section->set(ui::AppSection::servers);
  ASSERT_TRUE(runUntil([&] { return shownIs(ui::AppSection::servers) && list() != nullptr; }));
  tapRow(2);
  ASSERT_TRUE(runUntil([&] {
    return state().status == VpnStatus::connected && state().currentServer->id != chosen;
  }));
  const auto commands = received();
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& l) {
    return l.find("\"SWITCH\"") != std::string::npos;
  }));

  // The simulator drops the tunnel: "Recovery required", and only Disconnect.
  section->set(ui::AppSection::home);
  ASSERT_TRUE(runUntil([&] { return shownIs(ui::AppSection::home); }));
  service.write("drop\n");
  ASSERT_TRUE(runUntil([&] { return headline() == "Recovery required"; }));
  connect = qobject_cast<QAbstractButton*>(find("v2-connect"));
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->text(), "Disconnect");
  connect->click();
  ASSERT_TRUE(runUntil([&] { return headline() == "Not connected"; })) << headline().toStdString();
  // A probe the session started is not interrupted by its end: it is let finish (its program's
  // time-out bounds it) before the run ends.
  QElapsedTimer settle;
  settle.start();
  runUntil([&] { return settle.elapsed() > 3500; });
  app->dispose();
}

// What the window shows follows the service with no user action: the service stops and starts
// again (the settings screen's readiness line and home follow), and a tunnel that the command-line
// client makes, and ends, while the window is open shows on home.
TEST_F(WindowEndToEnd, FollowsTheServiceAndTheCommandLineClient) {
  RunningWindow run(overrides(), {});
  auto& container = run.container;
  auto& window = run.window;
  auto& app = run.app;
  auto section = container.read(ui::sectionProvider.notifier());
  auto headline = [&] {
    auto* label = window.findChild<QLabel*>("orbit-headline");
    return label == nullptr ? QString() : label->text();
  };
  auto readinessLine = [&] {
    window.shell()->flush();
    auto* line =
        dynamic_cast<ui::design::V2Text*>(window.findChild<QWidget*>("settings-service-status"));
    return line == nullptr ? QString() : line->text();
  };
  const QString ready = "Ready · The QuillmereVPN service is running and secure.";

  section->set(ui::AppSection::settings);
  ASSERT_TRUE(runUntil([&] { return readinessLine() == ready; })) << readinessLine().toStdString();

  // The service stops: the readiness line says so at once.
  service.write("stop\n");
  ASSERT_TRUE(runUntil([&] { return !readinessLine().isEmpty() && readinessLine() != ready; }))
      << readinessLine().toStdString();
  ASSERT_TRUE(recorded("control stop"));
  EXPECT_FALSE(readinessLine().startsWith("Ready")) << readinessLine().toStdString();

  // It starts again: the next retry finds it, and home is back on "Not connected" by itself.
  service.write("start\n");
  ASSERT_TRUE(runUntil([&] { return readinessLine() == ready; })) << readinessLine().toStdString();
  section->set(ui::AppSection::home);
  ASSERT_TRUE(runUntil([&] { return headline() == "Not connected"; })) << headline().toStdString();

  // The command-line client connects the service: home shows the tunnel, not "Not connected".
  auto cli = [&](const QStringList& command) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(QM_DEMO_CLI));
    process->setArguments(QStringList{"--service-dir", work.filePath("service"), "--api-url",
                                      QString("https://127.0.0.1:%1/api/v1").arg(apiPort),
                                      "--ca-file", work.filePath("api.pem"), "--state-dir",
                                      work.filePath("cli-state")} +
                          command);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    return process;
  };
  ASSERT_TRUE(QDir().mkpath(work.filePath("cli-state")));
  auto connecting = cli({"connect"});
  ASSERT_TRUE(runUntil([&] { return headline() == "Recovery required"; }))
      << headline().toStdString();
  ASSERT_TRUE(runUntil([&] { return connecting->state() == QProcess::NotRunning; }));
  EXPECT_EQ(connecting->exitCode(), 0) << "the client's tunnel is verified";
  EXPECT_EQ(headline(), "Recovery required") << "the window never takes that tunnel over";
  EXPECT_EQ(container.read(connection::vpnProvider).status, VpnStatus::unverified);

  // The client disconnects: the service is clean again, and home says so.
  auto disconnecting = cli({"disconnect"});
  ASSERT_TRUE(runUntil([&] { return disconnecting->state() == QProcess::NotRunning; }));
  EXPECT_EQ(disconnecting->exitCode(), 0);
  ASSERT_TRUE(runUntil([&] { return headline() == "Not connected"; })) << headline().toStdString();
  app->dispose();
}

}  // namespace
}  // namespace quillmere::integration
