// Widget tests run on Qt's offscreen platform with the bundled fonts, at a device pixel ratio of 1.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication application(argc, argv);
  if (!quillmere::ui::loadBundledFonts(QString::fromUtf8(QM_TEST_FONT_DIR))) {
    fprintf(stderr, "The bundled fonts are missing from %s\n", QM_TEST_FONT_DIR);
    return 1;
  }
  QApplication::setFont(QFont("Inter"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
