// quillmere_screenshots: draws every screen of the window on fixed data, in the dark and the light
// theme, into PNG files.
//
//   quillmere_screenshots --out DIR [--system-scale]
//
// With --system-scale the display's own scale is kept, and every picture is that many device
// pixels for each of the window's (the first line written names the scale); without it the
// pictures are drawn at 1.
//
// The tour, in order: home before a connection, with the smart pick (a slower location chosen),
// the locations screen with a search that matches nothing, home while connecting, connected (also
// at the two narrower widths of its layout, and at the window's minimum width as one tall picture
// of the whole page), the locations and settings screens while connected, home while disconnecting,
// after a connect the service refused, after the tunnel dropped, and the locations screen once the
// catalog's availability could not be verified, and once the API answers again holding back some
// locations it lists, with their group opened and scrolled into sight. Each file written is
// printed; a screen that cannot be drawn is named on standard error and the program ends with exit
// code 1 once the others are written. Every run draws the same bytes.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/log/debug_log.h"
#include "tour.h"
#include "ui/screens/frame/main_window.h"

namespace {

using namespace std::chrono_literals;
using quillmere::settings::AppThemeMode;
using quillmere::tour::Screen;
using quillmere::tour::Tour;

constexpr int kHeight = 800;
constexpr int kWidth = 1100;
// The home screen's narrower layouts.
constexpr int kNarrowWidths[] = {819, 649};
// The window's minimum width, for the pictures of a whole page.
constexpr int kMinimumWidth = 1000;

// The application's diagnostics are not part of the tour's output.
class QuietSink final : public quillmere::log::Sink {
 public:
  QuietSink() { quillmere::log::setSink(this); }
  ~QuietSink() override { quillmere::log::setSink(nullptr); }
  void line(const std::string&) override {}
};

struct Shot {
  Screen screen;
  const char* state;       // empty for a screen drawn in one state only
  bool narrow = false;     // also at the narrower widths
  bool wholePage = false;  // also as one tall picture of the whole page at the minimum width
};

int usage() {
  std::cerr << "usage: quillmere_screenshots --out DIR [--system-scale]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool systemScale = false;
  for (int i = 1; i < argc; ++i)
    systemScale = systemScale || std::string(argv[i]) == "--system-scale";
  // The same pictures on every machine: UTC, one locale, no platform scaling unless asked for.
  qputenv("TZ", "UTC");
#ifndef _WIN32
  // Windows ships only its own platform, which the command line names (-platform windows).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  if (!systemScale) {
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  }
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  QStringList args = QApplication::arguments();
  args.removeAll(QStringLiteral("--system-scale"));
  if (args.size() != 3 || args[1] != "--out") return usage();
  if (systemScale) std::cout << "scale " << application.devicePixelRatio() << "\n";
  const QDir out(args[2]);
  if (!QDir().mkpath(out.path())) {
    std::cerr << "quillmere_screenshots: cannot make " << out.path().toStdString() << "\n";
    return 1;
  }
  const QString fonts = QDir(QApplication::applicationDirPath()).filePath("data/fonts");
  if (!quillmere::ui::loadBundledFonts(fonts)) {
    std::cerr << "quillmere_screenshots: the Inter font is missing from " << fonts.toStdString()
              << "\n";
    return 1;
  }
  QApplication::setFont(QFont("Inter"));

  const QuietSink quiet;
  Tour tour;
  std::vector<std::string> failed;
  auto shoot = [&](const std::vector<Shot>& shots) {
    for (const AppThemeMode theme : {AppThemeMode::dark, AppThemeMode::light}) {
      tour.setTheme(theme);
      const std::string themeName = theme == AppThemeMode::dark ? "dark" : "light";
      for (const Shot& shot : shots) {
        struct Size {
          int width;
          bool whole;
          bool named;
        };
        std::vector<Size> sizes{{kWidth, false, false}};
        if (shot.narrow) {
          for (const int width : kNarrowWidths)
            sizes.push_back({width, false, true});
        }
        if (shot.wholePage) sizes.push_back({kMinimumWidth, true, true});
        for (const Size& size : sizes) {
          std::string name = quillmere::tour::screenName(shot.screen);
          // Appended piece by piece: MinGW-w64 GCC 12 at -O3 takes `"-" + std::string` for an
          // overlapping copy (-Wrestrict).
          if (*shot.state != '\0') name.append("-").append(shot.state);
          name.append("-").append(themeName);
          if (size.named) name.append("-").append(std::to_string(size.width));
          std::string error;
          const auto image = tour.render(shot.screen, size.width, kHeight, &error, size.whole);
          const QString file = out.filePath(QString::fromStdString(name + ".png"));
          if (!image || !image->save(file, "PNG")) {
            if (error.empty()) error = "cannot write " + file.toStdString();
            std::cerr << "quillmere_screenshots: " << name << ": " << error << "\n";
            failed.push_back(name);
            continue;
          }
          std::cout << file.toStdString() << "\n";
        }
      }
    }
  };

  auto step = [](const char* what, const std::string& error) {
    if (error.empty()) return true;
    std::cerr << "quillmere_screenshots: " << what << ": " << error << "\n";
    return false;
  };
  if (!step("start", tour.start())) return 1;
  shoot({{Screen::home, "disconnected"}});
  if (!step("a slower location", tour.chooseSlower())) return 1;
  shoot({{Screen::home, "smart-pick"}});
  if (!step("the first choice again", tour.chooseFirstChoice())) return 1;
  tour.search("Atlantis");
  shoot({{Screen::locations, "no-match"}});
  tour.search("");
  if (!step("connect", tour.beginConnect())) return 1;
  shoot({{Screen::home, "connecting"}});
  if (!step("connected", tour.finishConnect(4min + 12s))) return 1;
  shoot({{Screen::home, "connected", /*narrow=*/true, /*wholePage=*/true},
         {Screen::locations, ""},
         {Screen::settings, ""}});
  if (!step("disconnect", tour.beginDisconnect())) return 1;
  shoot({{Screen::home, "disconnecting"}});
  if (!step("disconnected", tour.finishDisconnect())) return 1;
  if (!step("a refused connect", tour.failedConnect())) return 1;
  shoot({{Screen::home, "connect-failed"}});
  if (!step("connect again", tour.connect(1min + 5s))) return 1;
  if (!step("drop", tour.drop())) return 1;
  shoot({{Screen::home, "recovery"}});
  if (!step("the catalog fails", tour.breakCatalog())) return 1;
  shoot({{Screen::locations, "availability"}});
  if (!step("locations held back", tour.holdBackLocations())) return 1;
  if (!step("the recovery", tour.recover())) return 1;
  if (!step("the unavailable group", tour.openUnavailableGroup())) return 1;
  shoot({{Screen::locations, "unavailable-open"}});

  if (!failed.empty()) {
    std::cerr << "quillmere_screenshots: " << failed.size() << " screen(s) could not be drawn\n";
    return 1;
  }
  return 0;
}
