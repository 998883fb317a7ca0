// Runs the app library's entry point as the host does, on Qt's offscreen platform, and checks the
// window it shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibrary>
#include <QTimer>
#include <QWidget>

namespace {

using AppEntry = int (*)(int, const char* const*);

// A hidden window of that name is passed over, so null means that no such window is on screen.
QWidget* findTopLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return widget;
  }
  return nullptr;
}

TEST(MainWindow, EntryShowsTheFramelessShellAndReturnsWhenItCloses) {
  QLibrary library(QDir(QApplication::applicationDirPath()).filePath("data/app"));
  auto entry = reinterpret_cast<AppEntry>(library.resolve("quillmere_app_main"));
  ASSERT_NE(entry, nullptr) << library.errorString().toStdString();

  QImage shot;
  QSize size;
  QRect shellRect;
  QString firstItem;
  bool frameless = false;
  // Queued before the entry is called, because the entry returns only once the window has closed.
  // The callback runs from the event loop inside that call and copies what it sees into the locals
  // above, which are checked afterwards.
  QTimer::singleShot(0, [&] {
    QWidget* window = findTopLevel("main-window");
    if (window == nullptr) {
      // Ends the event loop so that the entry can return instead of hanging the test. The image
      // then stays null and the assertion after the call reports it.
      QApplication::exit(99);
      return;
    }
    size = window->size();
    frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (QWidget* shell = window->findChild<QWidget*>("v2-shell")) shellRect = shell->geometry();
    if (auto* item = window->findChild<QAbstractButton*>("navigation-0")) firstItem = item->text();
    // Taken before the close below, which lets the entry return.
    shot = window->grab().toImage();
    shot.save(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR)).filePath("main_window.png"));
    window->close();
  });
  const char* const args[] = {"--unrelated-argument"};
  EXPECT_EQ(entry(1, args), 0);

  ASSERT_FALSE(shot.isNull()) << "the window named main-window was not shown";
  EXPECT_EQ(size, QSize(1100, 800));
  EXPECT_TRUE(frameless);
  // The navigation shell fills the whole window and starts disconnected, at home.
  EXPECT_EQ(shellRect, QRect(QPoint(0, 0), size));
  EXPECT_EQ(firstItem, "Connect");
  // It is painted: the glowing top left differs from the plain bottom left.
  EXPECT_NE(shot.pixel(3, 120), shot.pixel(3, shot.height() - 4));
}

// No timer closes a window here, so the entry has to return by itself, before it waits in an event
// loop.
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
  // Set before the application object is constructed, since Qt picks its platform plugin at that
  // point.
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
