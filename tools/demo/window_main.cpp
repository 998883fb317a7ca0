// quillmere_vpn_demo: the window program wired to the simulators, for the demo.
//
//   quillmere_vpn_demo --service-dir DIR --api-url URL --ca-file FILE --state-dir DIR
//                      [--screenshots FILE] [ARGS]
//
// The product's window program (its start, its App, its screens and its wiring) with only the
// places overridden (see demo_places.h; on Windows there is no --service-dir: the service is the
// one registered as "QuillmereVPN"). It takes no single-instance lock, so two demos can run at
// once. With --screenshots it saves a picture of the window to FILE every three seconds, for a demo
// on a virtual display. ARGS are the window program's own (for instance --recovery-check).
//
// Where the desktop has no tray area (the demo's virtual display), closing the window ends the
// demo's window program, as Exit would: the product would only minimise it there, which on a
// display without a task bar leaves nothing to come back to.
#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <string>
#include <vector>

#include "demo_places.h"
#include "shell/qt/desktop_app.h"

namespace {

// The window shown, if any.
QWidget* shownWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->isWindow() && widget->width() > 0) return widget;
  }
  return nullptr;
}

// Replaces `file` with a picture of the shown window; a reader never sees half a picture.
void saveScreenshot(const QString& file) {
  QWidget* window = shownWindow();
  if (window == nullptr) return;
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || !window->grab().save(&out, "PNG")) return;
  out.commit();
}

// Ends the run when the window is closed; installed only where there is no tray area.
class CloseEndsTheRun final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() &&
        watched->objectName() == QStringLiteral("main-window")) {
      // After the window's own close handling: like Exit, it sends nothing to the service. Not
      // quit(), which asks every window to close again and gives up when one refuses.
      QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("QuillmereVPN");
  QApplication::setApplicationVersion("1.2.48+54");

  std::vector<std::string> args;
  const QStringList given = QApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i)
    args.push_back(given[i].toStdString());
  std::string error;
  const auto places = quillmere::demo::takePlaces(args, &error);
  if (!places) {
    std::cerr << "quillmere_vpn_demo: " << error << "\nusage: quillmere_vpn_demo "
              << quillmere::demo::kPlacesUsage << " [ARGS]\n";
    return 2;
  }
  QString screenshots;
  if (args.size() >= 2 && args.front() == "--screenshots") {
    screenshots = QString::fromStdString(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  auto overrides = quillmere::demo::placeOverrides(*places, &error);
  if (!overrides) {
    std::cerr << "quillmere_vpn_demo: " << error << "\n";
    return 2;
  }
  std::vector<quillmere::providers::Override> all = quillmere::shell::desktopOverrides();
  for (auto& o : *overrides)
    all.push_back(std::move(o));
  QTimer camera;
  if (!screenshots.isEmpty()) {
    QObject::connect(&camera, &QTimer::timeout, [screenshots] { saveScreenshot(screenshots); });
    camera.start(3000);
  }
  CloseEndsTheRun closeEndsTheRun;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) application.installEventFilter(&closeEndsTheRun);
  return quillmere::shell::runDesktopApp(args, std::move(all));
}
