// Widget tests run on Qt's offscreen platform (the Windows build under Wine: the windows platform)
// with the bundled fonts and assets of the build, on the application's Qt event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "platform/qt/qt_event_loop.h"
#include "ui/elements/v2_assets.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication application(argc, argv);
  quillmere::platform::QtEventLoop loop;
  const QString data = QString::fromUtf8(QM_TEST_DATA_DIR);
  quillmere::ui::design::setDataDirectory(data);
  quillmere::ui::design::loadBundledFonts(data + "/fonts");
  QApplication::setFont(QFont("Inter"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
