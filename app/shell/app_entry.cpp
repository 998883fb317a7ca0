#include "shell/app_entry.h"

#include <QApplication>
#include <QDir>
#include <string_view>
#include <vector>

#include "core/log/debug_log.h"
#include "platform/qt/qt_event_loop.h"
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
  quillmere::ui::MainWindow window;
  window.show();
  return QApplication::exec();
}
