// Every widget and screen test program starts here, in the same fixed surroundings whatever the
// machine that runs it: Qt's offscreen platform (the Windows build under Wine: the windows
// platform, named on the command line), a device pixel ratio of 1, the bundled fonts with Inter as
// the application's font, the en_US locale, the data folder beside the program as the window
// program finds it, and the application's Qt event loop (a fixture's virtual loop, made later,
// stands in for it while the fixture lives).
//
// --system-scale keeps the display's own scaling, for the programs that are also run at the
// display scales a user may set.
//
// The locale is en_US rather than C: the interface speaks English, and C is no locale a user has;
// fixing it keeps a machine set to German or Arabic from changing a decimal point or the layout's
// direction under the tests. The C library's own locale is C, as on Windows, where Qt leaves it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/qt/qt_event_loop.h"
#include "ui/elements/v2_assets.h"

namespace {

// Removes --system-scale from the arguments; true when it was there.
bool takeSystemScale(int& argc, char** argv) {
  bool found = false;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--system-scale") == 0) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  const bool systemScale = takeSystemScale(argc, argv);
  if (!systemScale) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
  }
  QApplication application(argc, argv);
  if (!systemScale && application.devicePixelRatio() != 1.0) {
    std::fprintf(stderr, "The device pixel ratio is %g, not 1\n", application.devicePixelRatio());
    return 1;
  }
  // Qt sets the C library's locale from the environment on Unix.
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  quillmere::platform::QtEventLoop loop;
  const QString data = QApplication::applicationDirPath() + "/data";
  quillmere::ui::design::setDataDirectory(data);
  quillmere::ui::design::loadBundledFonts(data + "/fonts");
  QApplication::setFont(QFont("Inter"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
