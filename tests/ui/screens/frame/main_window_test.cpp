// Runs the app library's entry point as the host does, on Qt's offscreen platform, and checks the
// window it shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

using AppEntry = int (*)(int, const char* const*);

QWidget* findTopLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST(MainWindow, EntryShowsTheFramelessShellAndReturnsOnExit) {
  QLibrary library(QDir(QApplication::applicationDirPath()).filePath("data/app"));
  auto entry = reinterpret_cast<AppEntry>(library.resolve("quillmere_app_main"));
  ASSERT_NE(entry, nullptr) << library.errorString().toStdString();

  QImage shot;
  QSize size;
  QRect shellRect;
  QString firstItem;
  bool frameless = false;
  // Once the window is up and the tray's menu is set, the tray's Exit ends the run (closing the
  // window only hides it to the tray).
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* window = findTopLevel("main-window");
    QAction* exit = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "tray-menu") exit = widget->findChild<QAction*>("tray-exit");
    }
    if (window == nullptr || exit == nullptr) {
      if (++ticks > 500) QApplication::exit(99);
      return;
    }
    poll.stop();
    size = window->size();
    frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (QWidget* shell = window->findChild<QWidget*>("v2-shell")) shellRect = shell->geometry();
    if (auto* item = window->findChild<QAbstractButton*>("navigation-0")) firstItem = item->text();
    shot = window->grab().toImage();
    shot.save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR)).filePath("main_window.png"));
    exit->trigger();
  });
  poll.start(20);
  const char* const args[] = {"--unrelated-argument"};
  EXPECT_EQ(entry(1, args), 0);

  ASSERT_FALSE(shot.isNull()) << "the window named main-window was not shown";
  // At most 1100 by 800, within the primary screen's work area.
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(size, QSize(std::min(work.width(), 1100), std::min(work.height(), 800)));
  EXPECT_TRUE(frameless);
  // The navigation shell fills the whole window and starts disconnected, at home.
  EXPECT_EQ(shellRect, QRect(QPoint(0, 0), size));
  EXPECT_EQ(firstItem, "Connect");
  // It is painted: the glowing top left differs from the plain bottom left.
  EXPECT_NE(shot.pixel(3, 120), shot.pixel(3, shot.height() - 4));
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
