// Runs the app library's entry point as the host does, on Qt's offscreen platform, and checks the
// window it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibrary>
#include <QTimer>
#include <QWidget>

namespace {

using AppEntry = int (*)(int, const char* const*);

QWidget* findTopLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST(MainWindow, EntryShowsTheFramelessDarkWindowAndReturnsWhenItCloses) {
  QLibrary library(QDir(QApplication::applicationDirPath()).filePath("data/app"));
  auto entry = reinterpret_cast<AppEntry>(library.resolve("quillmere_app_main"));
  ASSERT_NE(entry, nullptr) << library.errorString().toStdString();

  QImage shot;
  QSize size;
  bool frameless = false;
  QTimer::singleShot(0, [&] {
    QWidget* window = findTopLevel("main-window");
    if (window == nullptr) {
      QApplication::exit(99);
      return;
    }
    size = window->size();
    frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
    shot = window->grab().toImage();
    shot.save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR)).filePath("main_window.png"));
    window->close();
  });
  const char* const args[] = {"--unrelated-argument"};
  EXPECT_EQ(entry(1, args), 0);

  ASSERT_FALSE(shot.isNull()) << "the window named main-window was not shown";
  EXPECT_EQ(size, QSize(1100, 800));
  EXPECT_TRUE(frameless);
  const QRgb background = qRgb(0x0A, 0x0E, 0x16);
  EXPECT_EQ(shot.pixel(5, 5), background);
  EXPECT_EQ(shot.pixel(shot.width() - 5, shot.height() - 5), background);
  // The title is drawn in light ink across the middle of the window.
  int inkPixels = 0;
  for (int y = shot.height() / 2 - 30; y < shot.height() / 2 + 30; ++y) {
    for (int x = shot.width() / 4; x < shot.width() * 3 / 4; ++x) {
      if (qGray(shot.pixel(x, y)) > 200) ++inkPixels;
    }
  }
  EXPECT_GT(inkPixels, 500);
}

TEST(MainWindow, AcceptanceSwitchEndsAtOnceWithCode64) {
  QLibrary library(QDir(QApplication::applicationDirPath()).filePath("data/app"));
  auto entry = reinterpret_cast<AppEntry>(library.resolve("quillmere_app_main"));
  ASSERT_NE(entry, nullptr);
  const char* const args[] = {"--private-vpn-acceptance"};
  EXPECT_EQ(entry(1, args), 64);
  EXPECT_EQ(findTopLevel("main-window"), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
