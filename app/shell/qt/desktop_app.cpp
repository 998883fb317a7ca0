#include "shell/qt/desktop_app.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "core/async/future.h"
#include "core/log/debug_log.h"
#include "platform/file_preferences_store.h"
#include "platform/preferences_peek.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"
#include "platform/qt/qt_motion_preferences.h"
#include "service/pipe_client.h"
#include "service/vpn_service_bridge.h"
#include "settings/settings_notifier.h"
#include "shell/app.h"
#include "shell/appearance_providers.h"
#include "shell/composition_root.h"
#include "shell/qt/first_frame.h"
#include "shell/qt/qt_platform_appearance.h"
#include "shell/qt/qt_tray_port.h"
#include "shell/qt/qt_window_port.h"
#include "shell/recovery_startup_check.h"
#include "shell/start_switches.h"
#include "shell/window_geometry.h"
#include "ui/elements/v2_motion_host.h"
#include "ui/screens/frame/main_window.h"
#include "ui/screens/frame/v2_theme_binding.h"

namespace quillmere::shell {

namespace {

// The running program's window port, for activation by a second copy.
QtWindowPort* gRunningWindow = nullptr;
void (*gNativeWindowHook)(void*) = nullptr;

// How long the first frame may wait for the stored theme; past it, the default theme.
constexpr std::chrono::milliseconds kStartThemeBound{50};

ScreenReport primaryScreenReport() {
  ScreenReport report;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    report.fullSize = {kPreferredWindowWidth, kPreferredWindowHeight};
    return report;
  }
  const QRect visible = screen->availableGeometry();
  const QRect full = screen->geometry();
  report.hasVisiblePosition = !visible.isNull();
  report.visiblePosition = {double(visible.x()), double(visible.y())};
  report.hasVisibleSize = !visible.isEmpty();
  report.visibleSize = {double(visible.width()), double(visible.height())};
  report.fullSize = {double(full.width()), double(full.height())};
  return report;
}

int toPixels(double value) {
  return static_cast<int>(std::lround(value));
}

// Step 7 of the start: the still hidden window, sized, frameless, not on top.
void prepareHidden(QWidget& window, const WindowGeometry& geometry) {
  window.setWindowFlag(Qt::FramelessWindowHint, true);
  window.setWindowFlag(Qt::WindowStaysOnTopHint, false);
  window.setMinimumSize(toPixels(geometry.minimumSize.width),
                        toPixels(geometry.minimumSize.height));
  window.resize(toPixels(geometry.size.width), toPixels(geometry.size.height));
}

}  // namespace

std::vector<providers::Override> desktopOverrides(HttpTransportFactory transport) {
  if (!transport) {
    transport = []() -> std::shared_ptr<platform::HttpTransport> {
      return std::make_shared<platform::QtHttpTransport>();
    };
  }
  std::vector<providers::Override> overrides = productOverrides(std::move(transport));
  // Opened by runDesktopApp once the window has painted its first frame.
  overrides.push_back(startGateProvider.overrideWith(
      [](providers::Ref&) { return std::make_shared<platform::StartGate>(false); }));
  // The first frame shows the stored theme, so a Light user never sees a dark frame and a fade.
  overrides.push_back(settings::startThemeModeProvider.overrideWith([](providers::Ref&) {
    const auto peeked =
        platform::peekPreferences(platform::FilePreferencesStore::defaultFile(), kStartThemeBound);
    return peeked ? settings::storedThemeMode(*peeked) : settings::AppThemeMode::dark;
  }));
  overrides.push_back(platformAppearanceProvider.overrideWith(
      [](providers::Ref&) -> std::shared_ptr<PlatformAppearance> {
        return std::make_shared<QtPlatformAppearance>(
            std::make_unique<platform::QtMotionPreferences>());
      }));
  overrides.push_back(settings::platformBrightnessProvider.overrideWith([](providers::Ref& ref) {
    std::shared_ptr<PlatformAppearance> appearance = ref.read(platformAppearanceProvider);
    return std::function<settings::Brightness()>([appearance] { return appearance->brightness(); });
  }));
  return overrides;
}

int runDesktopApp(const std::vector<std::string>& args, std::vector<providers::Override> overrides,
                  DesktopStarted started) {
  const StartMode mode = startMode(args);
  if (mode == StartMode::acceptance) return kAcceptanceExitCode;
  if (QApplication::instance() == nullptr) {
    log::write("Startup", "No Qt application; the host must create it");
    return 1;
  }
  platform::QtEventLoop loop;
  providers::ProviderContainer container(std::move(overrides));

  if (mode == StartMode::recoveryCheck) {
    const platform::ServiceLinkPlatform link = container.read(serviceLinkPlatformProvider);
    BridgeFactory makeBridge = [link] {
      return std::make_shared<service::VpnServiceBridge>(
          std::make_shared<service::PipeClient>(link.pipes, link.services), link.services);
    };
    bool open = false;
    auto check = shouldOpenAfterSignIn(std::move(makeBridge));
    check.then([&open](const async::Future<bool>& done) {
      open = !done.hasError() && done.get();
      QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    if (!open) {
      container.dispose();
      return 0;
    }
  }

  const QString fonts = QDir(QApplication::applicationDirPath()).filePath("data/fonts");
  if (!ui::loadBundledFonts(fonts)) {
    log::write("Startup", "Inter font missing from " + fonts.toStdString());
  }
  QApplication::setFont(QFont("Inter"));
  // The tray keeps the program alive while the window is hidden.
  QApplication::setQuitOnLastWindowClosed(false);

  // The platform's motion preferences drive the design system's motion (and the theme change's
  // 200 ms, or none); the theme follows the theme mode and the platform's brightness.
  std::shared_ptr<PlatformAppearance> appearance = container.read(platformAppearanceProvider);
  auto* motion = dynamic_cast<platform::MotionPreferences*>(appearance.get());
  ui::design::V2MotionHost::instance().setPreferences(motion);
  int code = 0;
  {
    ui::design::V2ThemeBinding theme(container);

    const WindowGeometry geometry = guestWindowGeometry(usableArea(primaryScreenReport()));
    ui::MainWindow window(container);
    window.setWindowTitle(kAppTitle);
    prepareHidden(window, geometry);
    if (gNativeWindowHook != nullptr) gNativeWindowHook(reinterpret_cast<void*>(window.winId()));

    AppPorts ports;
    auto windowPort = std::make_shared<QtWindowPort>(&window);
    ports.window = windowPort;
    ports.tray = std::make_shared<QtTrayPort>();
    ports.appearance = appearance;
    ports.trayIconPath = QDir(QApplication::applicationDirPath())
                             .filePath("data/assets/icons/logo_icon.ico")
                             .toStdString();
    auto app = std::make_shared<App>(container, ports);
    app->setRebuild([app = std::weak_ptr<App>(app), &window] {
      if (auto self = app.lock())
        window.setWindowTitle(QString::fromStdString(self->build().title));
    });
    gRunningWindow = windowPort.get();

    // The App starts after the first frame, so the window never waits for anything slow.
    new FirstFrameGate(&window, loop, [app, &container, started] {
      container.read(startGateProvider)->open();
      app->start();
      if (started) started(container);
    });
    window.move(toPixels(geometry.position.x), toPixels(geometry.position.y));
    window.show();
    window.activateWindow();

    code = QApplication::exec();
    gRunningWindow = nullptr;
    app->dispose();
  }
  ui::design::V2MotionHost::instance().setPreferences(nullptr);
  container.dispose();
  // Disposal cancels the requests still open (a catalog load started after the first frame may be);
  // their endings run as queued work, which must still run so that nothing is left waiting.
  for (int round = 0; round < 8; ++round)
    QCoreApplication::sendPostedEvents();
  return code;
}

void setNativeWindowHook(void (*hook)(void* nativeWindow)) {
  gNativeWindowHook = hook;
}

void activateRunningWindow() {
  if (gRunningWindow == nullptr) return;
  log::write("Startup", "Brought forward by a second start");
  gRunningWindow->show();
  gRunningWindow->focus();
}

}  // namespace quillmere::shell
