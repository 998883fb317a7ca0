// The screens' tests run on Qt's offscreen platform (under Wine: the windows platform) with the
// fonts and assets bundled beside the test program, as the window program finds them.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/elements/v2_assets.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication application(argc, argv);
  const QString data = QApplication::applicationDirPath() + "/data";
  quillmere::ui::design::setDataDirectory(data);
  quillmere::ui::design::loadBundledFonts(data + "/fonts");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
