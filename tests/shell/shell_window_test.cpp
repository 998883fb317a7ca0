// The window program's run on Qt's offscreen platform: the window on the work area, the tray menu
// driven by its actions, close to tray, Exit; and the start-up switches against the service
// simulator.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "catalog/catalog_providers.h"
#include "core/async/future.h"
#include "core/async/virtual_event_loop.h"
#include "platform/memory_preferences_store.h"
#include "platform/platform_providers.h"
#include "service/desktop_vpn_service_provider.h"
#include "settings/settings_notifier.h"
#include "shell/composition_root.h"
#include "shell/qt/desktop_app.h"
#include "shell/qt/first_frame.h"
#include "shell/qt/qt_tray_port.h"
#include "shell/window_geometry.h"
#include "simulator_process.h"

namespace quillmere::shell {
namespace {

// Runs the real desktop program inside the test process and watches it from a timer. runDesktopApp
// blocks until the program quits, so a test first hands its steps to poll(), which performs them
// on Qt's loop, and checks the collected results after the run returns. Widgets and tray actions
// are found by object name, looked up afresh at each tick because they appear only as the program
// starts. overridesFor keeps the product's wiring but points it at the simulator, in-memory
// preferences and a loopback API address. main creates the one QApplication that all these runs
// share.
QWidget* topLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name) return widget;
  }
  return nullptr;
}

QAction* trayAction(const QString& name) {
  // The cast of a null widget is null as well, so before the tray is set up this answers null,
  // which the steps use as their sign to wait.
  auto* menu = qobject_cast<QMenu*>(topLevel("tray-menu"));
  return menu == nullptr ? nullptr : menu->findChild<QAction*>(name);
}

// The product's wiring, with the service simulator's folder and preferences kept in memory.
std::vector<providers::Override> overridesFor(const integration::SimulatorProcess& simulator,
                                              std::shared_ptr<platform::PreferencesStore> prefs) {
  // The replacements go behind the product's entries, and the first-frame test appends further
  // ones for the same providers. Both rely on the last override of a provider being the one that
  // counts.
  std::vector<providers::Override> overrides = desktopOverrides();
  // Holds the simulator by reference, so it must outlive the run. The fixture owns it, which
  // guarantees that.
  overrides.push_back(serviceLinkPlatformProvider.overrideWith([&simulator](providers::Ref&) {
    return platform::createPosixServiceLinkPlatform(simulator.location());
  }));
  overrides.push_back(platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)));
  overrides.push_back(catalog::apiBaseUrlProvider.overrideWithValue("https://127.0.0.1:9/api/v1"));
  return overrides;
}

struct ShellWindowTest : ::testing::Test {
  integration::SimulatorProcess simulator;
  std::shared_ptr<platform::MemoryPreferencesStore> prefs =
      std::make_shared<platform::MemoryPreferencesStore>();
  void SetUp() override { ASSERT_TRUE(simulator.start()); }
  // Runs `step` on Qt's loop every 20 ms until it answers true (or 10 s pass, which fails the
  // run). The timers are the test's own: whatever step has not finished ends with the test, and
  // never runs in a later one.
  void poll(std::function<bool()> step) {
    auto* timer = new QTimer(timers.get());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, step, started] {
      if (started->elapsed() > 10000) {
        timer->deleteLater();
        QCoreApplication::exit(99);
        return;
      }
      if (step()) timer->deleteLater();
    });
    timer->start(20);
  }
  std::unique_ptr<QObject> timers = std::make_unique<QObject>();
  bool simulatorWasContacted() const {
    for (const auto& record : simulator.records()) {
      if (record.rfind("accept", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(ShellWindowTest, WindowOnTheWorkAreaClosesToTheTrayComesBackAndExits) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const WindowGeometry expected = guestWindowGeometry(
      {double(work.x()), double(work.y()), double(work.width()), double(work.height())});

  std::vector<std::string> steps;
  QSize size, minimum;
  QPoint position;
  bool frameless = false;
  QString title;
  QStringList menu;
  int stage = 0;
  const bool trayArea = QSystemTrayIcon::isSystemTrayAvailable();
  // Each stage waits for the effect of the previous one, then acts and moves on. Returning false
  // only means "call again at the next tick", so a stage whose condition never comes true ends in
  // the poll's time limit.
  poll([&] {
    QWidget* window = topLevel("main-window");
    switch (stage) {
      case 0:  // shown, and the tray set up after the first frame
        if (window == nullptr || !window->isVisible() || trayAction("tray-exit") == nullptr)
          return false;
        // Measured before anything else touches the window, so that the values are those of the
        // start.
        size = window->size();
        minimum = window->minimumSize();
        position = window->pos();
        frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
        title = window->windowTitle();
        for (QAction* action : qobject_cast<QMenu*>(topLevel("tray-menu"))->actions())
          menu << (action->isSeparator() ? QString("—") : action->text());
        window->grab().save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR)).filePath("shell.png"));
        window->close();
        stage = 1;
        return false;
      case 1:  // closed to the tray: hidden, still running; minimised where there is no tray area
        // What closing does depends on the platform the test runs on, so both outcomes are
        // accepted, each where it belongs.
        if (trayArea ? window->isVisible() : !window->isMinimized()) return false;
        steps.push_back(trayArea ? "hidden" : "minimised");
        trayAction("tray-open")->trigger();
        stage = 2;
        return false;
      case 2:
        if (!window->isVisible() || window->isMinimized()) return false;
        steps.push_back("shown again");
        // A second start of the program, while the window is minimised and then in the tray.
        window->showMinimized();
        activateRunningWindow();
        stage = 3;
        return false;
      case 3:
        if (window->isMinimized() || !window->isVisible()) return false;
        steps.push_back("restored by a second start");
        window->close();
        activateRunningWindow();
        stage = 4;
        return false;
      case 4:
        if (!window->isVisible() || window->isMinimized()) return false;
        steps.push_back("back from the tray by a second start");
        trayAction("tray-exit")->trigger();
        return true;
    }
    return true;
  });
  // The unknown switch must not keep the program from its normal start.
  EXPECT_EQ(runDesktopApp({"--unrelated"}, overridesFor(simulator, prefs)), 0);

  EXPECT_EQ(steps, (std::vector<std::string>{trayArea ? "hidden" : "minimised", "shown again",
                                             "restored by a second start",
                                             "back from the tray by a second start"}));
  EXPECT_EQ(size, QSize(int(expected.size.width), int(expected.size.height)));
  EXPECT_EQ(minimum, QSize(int(expected.minimumSize.width), int(expected.minimumSize.height)));
  EXPECT_EQ(position, QPoint(int(expected.position.x), int(expected.position.y)));
  EXPECT_TRUE(frameless);
  EXPECT_EQ(title, "QuillmereVPN");
  EXPECT_EQ(menu, (QStringList{"Open QuillmereVPN", "—", "Exit"}));
  EXPECT_EQ(prefs->getBool("darkDefault45"), true) << "the settings were loaded";
  for (const auto& line : simulator.received()) {
    EXPECT_EQ(line.find("DISCONNECT"), std::string::npos) << "Exit sends nothing: " << line;
  }
}

// A loopback address that takes connections and never answers: an API that stalls.
class SilentServer {
 public:
  SilentServer() {
    // Close-on-exec keeps the socket out of any program the test process goes on to execute.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in `address` is still zero, so the system picks a free one and getsockname reads it
    // back. The kernel completes connections up to the backlog without an accept call, so a client
    // connects and then waits for an answer. If a step fails, port_ stays 0, which the test checks
    // for.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(ShellWindowTest, FirstFrameAndTrayWaitForNeitherPreferencesNorServiceNorNetwork) {
  // SetUp has already started the simulator in its normal mode, so it is stopped and started again
  // with the switch.
  simulator.stop();
  ASSERT_TRUE(simulator.start({"--status-reply", "none"}));  // greeted, then STATUS never comes
  SilentServer api;
  ASSERT_NE(api.port(), 0);
  async::Completer<std::shared_ptr<platform::PreferencesStore>> neverOpened;
  std::vector<providers::Override> overrides = overridesFor(simulator, prefs);
  overrides.push_back(platform::preferencesProvider.overrideWithValue(
      platform::PreferencesOpener([neverOpened] { return neverOpened.future(); })));
  overrides.push_back(catalog::apiBaseUrlProvider.overrideWithValue(
      "https://127.0.0.1:" + std::to_string(api.port()) + "/api/v1"));

  bool painted = false;
  bool opened = false;
  // Filled by the callback given to runDesktopApp. The steps wait until it is set, since the
  // readiness state is read through it.
  providers::ProviderContainer* running = nullptr;
  poll([&] {
    QWidget* window = topLevel("main-window");
    QAction* exit = trayAction("tray-exit");
    if (window == nullptr || !window->isVisible() || exit == nullptr || running == nullptr)
      return false;
    if (!opened) {
      const QImage shot = window->grab().toImage();
      // Compares two points in the same column, one 120 pixels down and one near the bottom. A
      // window not yet painted would have one colour throughout, and the two would be equal.
      painted = shot.pixel(3, 120) != shot.pixel(3, shot.height() - 4);
      // Up without them. Now the preferences fail to open and the service goes away, and the
      // run goes on until the readiness check has settled.
      opened = true;
      neverOpened.completeError(std::make_exception_ptr(std::runtime_error("unreadable")));
      simulator.stop();
      return false;
    }
    // Exit waits for the check to settle, so the run also covers the window living on after both
    // failures.
    if (running->read(service::serviceReadinessProvider).isLoading()) return false;
    exit->trigger();
    return true;
  });
  EXPECT_EQ(
      runDesktopApp({}, overrides,
                    [&running](providers::ProviderContainer& container) { running = &container; }),
      0);
  EXPECT_TRUE(painted);
}

// The libraries mapped into this process now whose file name `matches`.
QStringList loadedLibraries(const std::function<bool(const QString&)>& matches) {
  QFile maps("/proc/self/maps");
  QStringList found;
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/self/maps)")};
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
    const QString name = path.section('/', -1);
    if (matches(name) && !found.contains(name)) found << name;
  }
  return found;
}

// The TLS libraries mapped into this process now (Qt's TLS backend plugin and OpenSSL).
QStringList loadedTlsLibraries() {
  return loadedLibraries([](const QString& name) {
    return name.startsWith("libssl.so") || name.startsWith("libcrypto.so") ||
           name.contains("opensslbackend");
  });
}

// Qt's image format plugins mapped into this process now.
QStringList loadedImagePlugins() {
  return loadedLibraries([](const QString& name) {
    return name == "libqgif.so" || name == "libqico.so" || name == "libqjpeg.so" ||
           name == "libqsvg.so";
  });
}

// Sees the window's first frame on screen (a paint into its backing store once it is exposed)
// and what was loaded at that moment.
class FirstFrameWatch final : public QObject {
 public:
  bool seen = false;
  QStringList tlsAtFrame;
  QStringList imagePluginsAtFrame;
  bool trayAtFrame = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
      const QWidget* window = static_cast<QWidget*>(watched)->window();
      if (window->objectName() == "main-window" && paintsWindowFrame(window, watched, event)) {
        seen = true;
        tlsAtFrame = loadedTlsLibraries();
        imagePluginsAtFrame = loadedImagePlugins();
        trayAtFrame = topLevel("tray-menu") != nullptr;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

TEST(FirstFrameGate, OpensAfterTheWindowsFrameOnScreenNotAfterAPaintIntoAPicture) {
  QWidget window;
  window.setObjectName("main-window");
  window.resize(240, 120);
  auto* content = new QWidget(&window);
  content->setGeometry(window.rect());
  content->setAutoFillBackground(true);
  FirstFrameWatch watch;
  qApp->installEventFilter(&watch);
  // The fallback's clock does not move: only the frame can open the gate here.
  async::VirtualEventLoop loop;
  int ran = 0;
  bool frameBefore = false;
  new FirstFrameGate(&window, loop, [&] {
    ++ran;
    frameBefore = watch.seen;
  });
  // Painted into a picture before it is shown, as the orbit grabs what lies under it: every
  // widget of the window gets a paint event, and none of it reaches the screen.
  QImage picture(window.size(), QImage::Format_RGB32);
  window.render(&picture);
  for (int turn = 0; turn < 5; ++turn)
    QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
  window.show();
  QElapsedTimer waited;
  waited.start();
  while (ran == 0 && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  qApp->removeEventFilter(&watch);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(frameBefore) << "the gate opened before the window's frame on screen";
  // The fallback was let go with the frame: the work runs once.
  loop.advance(kFirstFrameFallback * 2);
  EXPECT_EQ(ran, 1);
}

// A window that is never exposed (started minimised) paints no frame: the work runs after the
// fallback's delay all the same, once, and a frame later does not run it again.
TEST(FirstFrameGate, OpensAfterItsFallbackWhenTheWindowIsNeverSeen) {
  async::VirtualEventLoop loop;
  QWidget window;
  window.setObjectName("main-window");
  window.resize(240, 120);
  FirstFrameWatch watch;
  qApp->installEventFilter(&watch);
  int ran = 0;
  new FirstFrameGate(&window, loop, [&] { ++ran; });
  loop.advance(kFirstFrameFallback - std::chrono::milliseconds(1));
  for (int turn = 0; turn < 5; ++turn)
    QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0) << "opened before its fallback with no frame";
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ran, 1);
  window.show();
  QElapsedTimer waited;
  waited.start();
  while (!watch.seen && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int turn = 0; turn < 5; ++turn)
    QCoreApplication::processEvents();
  qApp->removeEventFilter(&watch);
  EXPECT_TRUE(watch.seen);
  EXPECT_EQ(ran, 1);
}

constexpr char kAloneVariable[] = "QM_SHELL_TEST_ALONE";

// For a check of what a whole run loads: libraries stay mapped once a test has loaded them, so
// the current test runs again alone, in a fresh copy of this program. Answers true in that copy
// (the caller then makes its check there); here it waits for the copy, reports its outcome as
// this test's and answers false.
bool runsAloneInAFreshProcess() {
  if (qEnvironmentVariableIsSet(kAloneVariable)) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess copy;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kAloneVariable), QStringLiteral("1"));
  copy.setProcessEnvironment(environment);
  copy.setProcessChannelMode(QProcess::MergedChannels);
  copy.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_filter=%1.%2")
           .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
  const bool ended = copy.waitForFinished(60000);
  if (!ended) copy.kill();
  const QByteArray output = copy.readAll();
  EXPECT_TRUE(ended) << "the copy did not end";
  EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
  return false;
}

TEST_F(ShellWindowTest, TheHttpsTransportAndItsTlsLibrariesWaitForTheFirstFrameOnScreen) {
  if (!runsAloneInAFreshProcess()) return;
  ASSERT_TRUE(loadedTlsLibraries().isEmpty()) << "loaded before the run";
  // A catalog and an update check are asked for at start: both wait for the gate, which opens
  // after the first frame; then the HTTPS transport is made and loads the TLS libraries.
  FirstFrameWatch watch;
  qApp->installEventFilter(&watch);
  bool startedAfterFrame = false;
  QStringList tlsLater;
  poll([&] {
    QAction* exit = trayAction("tray-exit");
    if (exit == nullptr) return false;
    tlsLater = loadedTlsLibraries();
    if (tlsLater.isEmpty()) return false;
    exit->trigger();
    return true;
  });
  EXPECT_EQ(runDesktopApp({}, overridesFor(simulator, prefs),
                          [&](providers::ProviderContainer&) { startedAfterFrame = watch.seen; }),
            0);
  qApp->removeEventFilter(&watch);
  ASSERT_TRUE(watch.seen);
  EXPECT_TRUE(startedAfterFrame) << "the start-up work ran before the first frame on screen";
  EXPECT_TRUE(watch.tlsAtFrame.isEmpty()) << watch.tlsAtFrame.join(' ').toStdString();
  EXPECT_FALSE(tlsLater.isEmpty()) << "the transport is made after the frame";
}

// The tray icon, its menu and the image format plugins (the tray's icon file needs one) are made
// or loaded after the first frame; the window's own pictures are read without a plugin.
TEST_F(ShellWindowTest, TheTrayAndTheImagePluginsWaitForTheFirstFrameOnScreen) {
  if (!runsAloneInAFreshProcess()) return;
  ASSERT_TRUE(loadedImagePlugins().isEmpty()) << "loaded before the run";
  FirstFrameWatch watch;
  qApp->installEventFilter(&watch);
  poll([&] {
    QAction* exit = trayAction("tray-exit");
    if (exit == nullptr) return false;
    exit->trigger();
    return true;
  });
  EXPECT_EQ(runDesktopApp({}, overridesFor(simulator, prefs)), 0);
  qApp->removeEventFilter(&watch);
  ASSERT_TRUE(watch.seen);
  EXPECT_FALSE(watch.trayAtFrame) << "the tray menu was made before the first frame";
  EXPECT_TRUE(watch.imagePluginsAtFrame.isEmpty())
      << watch.imagePluginsAtFrame.join(' ').toStdString();
}

// A user who chose Light: the first frame is light, although the preferences store has not been
// opened yet (the settings load waits for the first frame, and here never gets the store).
TEST_F(ShellWindowTest, TheFirstFrameShowsTheStoredTheme) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  ASSERT_TRUE(QDir(config.path()).mkpath("quillmerevpn"));
  {
    QFile file(QDir(config.path()).filePath("quillmerevpn/preferences.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"themeMode": 1, "darkDefault45": true})");
  }
  const QByteArray before = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  async::Completer<std::shared_ptr<platform::PreferencesStore>> neverOpened;
  std::vector<providers::Override> overrides = overridesFor(simulator, prefs);
  overrides.push_back(platform::preferencesProvider.overrideWithValue(
      platform::PreferencesOpener([neverOpened] { return neverOpened.future(); })));

  std::optional<settings::ToolkitThemeMode> atFirstFrame;
  int firstFrameGray = -1;
  bool released = false;
  poll([&] {
    QAction* exit = trayAction("tray-exit");
    if (!atFirstFrame || exit == nullptr) return false;
    if (!released) {
      // Whatever waits for the store ends before the run does.
      released = true;
      neverOpened.completeError(std::make_exception_ptr(std::runtime_error("unreadable")));
      return false;
    }
    exit->trigger();
    return true;
  });
  EXPECT_EQ(runDesktopApp({}, overrides,
                          [&](providers::ProviderContainer& container) {
                            atFirstFrame = container.read(settings::themeModeProvider);
                            const QImage shot = topLevel("main-window")->grab().toImage();
                            firstFrameGray = qGray(shot.pixel(3, shot.height() - 4));
                          }),
            0);
  if (before.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", before);
  }
  EXPECT_EQ(atFirstFrame, settings::ToolkitThemeMode::light);
  EXPECT_GT(firstFrameGray, 160) << "the window's background is light";
}

TEST(TrayIcon, BundledIconHasTheTraySizesInTheLogosColours) {
  const QString path =
      QDir(QApplication::applicationDirPath()).filePath("data/assets/icons/logo_icon.ico");
  const QIcon icon(path);
  const QList<QSize> sizes = icon.availableSizes();
  for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)})
    EXPECT_TRUE(sizes.contains(size)) << size.width();
  // The shield's orange at its heart, not the black of an unrendered gradient.
  const QColor middle = icon.pixmap(QSize(256, 256)).toImage().pixelColor(60, 90);
  // Black would have red and blue both at 0 and fail the first of these two checks.
  EXPECT_GT(middle.red(), 200) << middle.name().toStdString();
  EXPECT_LT(middle.blue(), 120) << middle.name().toStdString();
}

TEST(TrayIcon, TheTrayShowsTheIconFilesPicturesAsQtReadsThem) {
  const QString path =
      QDir(QApplication::applicationDirPath()).filePath("data/assets/icons/logo_icon.ico");
  QtTrayPort port;
  (void)port.setIcon(path.toStdString());
  ASSERT_NE(port.icon(), nullptr);
  const QIcon shown = port.icon()->icon();
  const QIcon expected(path);
  ASSERT_FALSE(expected.availableSizes().isEmpty());
  EXPECT_EQ(shown.availableSizes(), expected.availableSizes());
  for (const QSize size : expected.availableSizes()) {
    EXPECT_EQ(shown.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
              expected.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32))
        << size.width();
  }
}

TEST_F(ShellWindowTest, AcceptanceEndsWithCode64BeforeTheServiceIsContacted) {
  // With both switches given, the acceptance one decides: the run ends with its code and the
  // recovery check never reaches the service.
  EXPECT_EQ(runDesktopApp({"--recovery-check", "--private-vpn-acceptance"},
                          overridesFor(simulator, prefs)),
            64);
  EXPECT_FALSE(simulatorWasContacted());
  EXPECT_EQ(topLevel("main-window"), nullptr);
}

TEST_F(ShellWindowTest, RecoveryCheckAgainstAnIdleServiceEndsQuietlyWithCode0) {
  bool shown = false;
  poll([&shown] {
    QWidget* window = topLevel("main-window");
    if (window != nullptr && window->isVisible()) {
      shown = true;
      // Ends the run with a code other than 0 if the window ever becomes visible, so the failure
      // shows in the result as well as in `shown`.
      QCoreApplication::exit(98);
    }
    return shown;
  });
  EXPECT_EQ(runDesktopApp({"--recovery-check"}, overridesFor(simulator, prefs)), 0);
  EXPECT_FALSE(shown);
  const auto received = simulator.received();
  // Fatal, because the line below reads the first element.
  ASSERT_GE(received.size(), 2u);
  EXPECT_NE(received[0].find("HELLO"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::shell

int main(int argc, char** argv) {
  // Set before the QApplication is constructed, since Qt chooses its platform plugin there. The
  // tests then need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
