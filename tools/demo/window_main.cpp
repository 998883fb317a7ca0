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
#include <QApplication>
#include <QPixmap>
#include <QSaveFile>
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
  return quillmere::shell::runDesktopApp(args, std::move(all));
}
