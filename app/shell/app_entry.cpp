#include "shell/app_entry.h"

#include <QApplication>
#include <QDir>
#include <string_view>
#include <vector>

#include "core/log/debug_log.h"
#include "platform/platform_providers.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"
#include "platform/qt/qt_motion_preferences.h"
#include "settings/settings_notifier.h"
#include "ui/design/v2_motion_host.h"
#include "ui/design/v2_theme_binding.h"
#include "ui/main_window.h"

namespace {

constexpr int kAcceptanceExitCode = 64;

}  // namespace

QM_APP_API int quillmere_app_main(int argc, const char* const* argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  for (std::string_view arg : args) {
    if (arg == "--private-vpn-acceptance") return kAcceptanceExitCode;
  }
  if (QApplication::instance() == nullptr) {
    quillmere::log::write("App", "No Qt application; the host must create it");
    return 1;
  }
  quillmere::platform::QtEventLoop loop;
  const QString fonts = QDir(QApplication::applicationDirPath()).filePath("data/fonts");
  if (!quillmere::ui::loadBundledFonts(fonts)) {
    quillmere::log::write("App", "Inter font missing from " + fonts.toStdString());
  }
  QApplication::setFont(QFont("Inter"));
  quillmere::platform::QtMotionPreferences motion;
  quillmere::ui::design::V2MotionHost::instance().setPreferences(&motion);
  int code = 0;
  {
    quillmere::providers::ProviderContainer container(
        {quillmere::platform::httpTransportProvider.overrideWithValue(
            std::make_shared<quillmere::platform::QtHttpTransport>())});
    quillmere::ui::design::V2ThemeBinding theme(container);
    container.read(quillmere::settings::settingsProvider.notifier())->load();
    quillmere::ui::MainWindow window(container);
    window.show();
    code = QApplication::exec();
    container.dispose();
  }
  quillmere::ui::design::V2MotionHost::instance().setPreferences(nullptr);
  return code;
}
