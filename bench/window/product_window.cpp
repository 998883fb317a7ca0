// The window program's start-up, memory and idleness.
//
//   product_window_bench --launched-at=SECONDS --api-url URL --ca-file FILE [--idle-seconds N]
//                        [--exit-after-first-paint] [--save-first-frame FILE] [--settle-ms N]
//
// The launcher passes the wall-clock time at which it started the program. Like bare_window_bench,
// its baseline, it prints `first_paint_ms=<ms> peak_rss_kb=<kB>` once the window's first picture
// is on screen. The window program runs with the product's wiring, except that the catalog
// comes from the API simulator at URL (whose certificate FILE is trusted in code) and preferences
// stay in memory; after its first frame it loads the catalog, and once the catalog holds its
// locations it prints `catalog=<count> peak_rss_kb=<kB>`. Then the window is closed to the tray
// for N seconds (default 30) and minimised for N more, and each phase prints the paint events seen
// and the process's processor time as a share of one core:
// `hidden_paints=<n> hidden_cpu_percent=<p>`, `minimised_paints=<n> minimised_cpu_percent=<p>`.
// With --exit-after-first-paint it ends once the first figures are printed, like its baseline, so
// that one start can be measured whole (perf stat, callgrind). With --save-first-frame it saves
// that first frame, as the window's backing store holds it, as a PNG file (to compare the pixels
// of two builds). With --settle-ms the window stays shown for N ms more once the catalog is
// loaded (its cross-fades end and the orbit's frames start) and then prints
// `settled_peak_rss_kb=<kB>`, the peak of that longer run.
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSslCertificate>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "platform/memory_preferences_store.h"
#include "platform/platform_providers.h"
#include "platform/qt/qt_http_transport.h"
#include "shell/qt/desktop_app.h"
#include "shell/qt/first_frame.h"
#include "window/first_paint.h"

namespace {

using namespace quillmere;

struct Options {
  double launchedAt = -1;
  std::string apiUrl;
  std::string caFile;
  int idleSeconds = 30;
  bool exitAfterFirstPaint = false;
  std::string firstFramePng;
  int settleMs = 0;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg.rfind("--launched-at=", 0) == 0) options.launchedAt = std::stod(arg.substr(14));
    if (arg == "--api-url") options.apiUrl = next();
    if (arg == "--ca-file") options.caFile = next();
    if (arg == "--idle-seconds") options.idleSeconds = std::stoi(next());
    if (arg == "--exit-after-first-paint") options.exitAfterFirstPaint = true;
    if (arg == "--save-first-frame") options.firstFramePng = next();
    if (arg == "--settle-ms") options.settleMs = std::stoi(next());
  }
  return options;
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long peakRssKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
  }
  return -1;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QWidget* topLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name) return widget;
  }
  return nullptr;
}

// Counts paint events of every widget, and reports the window's first frame on screen (the moment
// the product's start-up gate waits for) once the loop is back.
class PaintWatch final : public QObject {
 public:
  std::function<void()> onFirst;
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      if (!framed_ && watched->isWidgetType() &&
          shell::paintsWindowFrame(static_cast<QWidget*>(watched)->window(), watched, event)) {
        framed_ = true;
        if (onFirst) QTimer::singleShot(0, this, onFirst);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool framed_ = false;
};

void reportFirstPaint(const Options& options) {
  bench::markFirstFrame();
  const double ms = options.launchedAt > 0 ? (nowSeconds() - options.launchedAt) * 1000.0 : -1;
  std::printf("first_paint_ms=%.2f peak_rss_kb=%ld\n", ms, peakRssKb());
  std::fflush(stdout);
}

// Runs `step` every 50 ms until it answers true.
void every50ms(std::function<bool()> step) {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    if (step()) timer->deleteLater();
  });
  timer->start(50);
}

// One idle phase: `enter` puts the window away; after `seconds` the paints and processor time of
// the phase are printed with `name`, then `done` runs.
void idlePhase(PaintWatch& watch, const char* name, int seconds, const std::function<void()>& enter,
               std::function<void()> done) {
  enter();
  // Let the window settle in its new state before counting.
  QTimer::singleShot(500, [&watch, name, seconds, done] {
    const int paintsBefore = watch.paints;
    const double cpuBefore = cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, [&watch, name, done, paintsBefore, cpuBefore, started] {
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("%s_paints=%d %s_cpu_percent=%.3f\n", name, watch.paints - paintsBefore, name,
                  (cpuSeconds() - cpuBefore) / wall * 100.0);
      std::fflush(stdout);
      done();
    });
  });
}

int runProduct(const Options& options) {
  // The product's transport trusting the simulator's certificate alone, made when the product
  // makes its own (after the first frame). Like the product's, it reads no system certificate up
  // front: adding one to the system's store would read the whole store.
  const QString caFile = QString::fromStdString(options.caFile);
  std::vector<providers::Override> overrides =
      shell::desktopOverrides([caFile]() -> std::shared_ptr<platform::HttpTransport> {
        return std::make_shared<platform::QtHttpTransport>(
            QSslCertificate::fromPath(caFile), platform::QtHttpTransport::Trust::givenOnly);
      });
  overrides.push_back(catalog::apiBaseUrlProvider.overrideWithValue(options.apiUrl));
  overrides.push_back(platform::preferencesProvider.overrideWithValue(
      platform::openerOf(std::make_shared<platform::MemoryPreferencesStore>())));

  PaintWatch watch;
  watch.onFirst = [&options] {
    reportFirstPaint(options);
    if (!options.firstFramePng.empty()) {
      QWidget* window = topLevel("main-window");
      QBackingStore* store = window != nullptr ? window->backingStore() : nullptr;
      if (auto* image = store != nullptr ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr)
        image->save(QString::fromStdString(options.firstFramePng));
    }
    if (options.exitAfterFirstPaint) QCoreApplication::exit(0);
  };
  qApp->installEventFilter(&watch);

  const auto started = [&](providers::ProviderContainer& container) {
    // On the next turn, after the first paint has been reported.
    QTimer::singleShot(0, [&container] {
      (void)container.read(catalog::serversProvider.notifier())->refresh(true);
    });
    every50ms([&container, &watch, &options] {
      const catalog::ServersState& state = container.read(catalog::serversProvider);
      if (state.servers.empty()) return false;
      std::printf("catalog=%zu peak_rss_kb=%ld\n", state.servers.size(), peakRssKb());
      std::fflush(stdout);
      const auto idle = [&watch, &options] {
        QWidget* window = topLevel("main-window");
        idlePhase(
            watch, "hidden", options.idleSeconds, [window] { window->close(); },
            [&watch, &options, window] {
              idlePhase(
                  watch, "minimised", options.idleSeconds,
                  [window] {
                    window->show();
                    window->showMinimized();
                  },
                  [] {
                    auto* menu = qobject_cast<QMenu*>(topLevel("tray-menu"));
                    if (QAction* exit = menu ? menu->findChild<QAction*>("tray-exit") : nullptr)
                      exit->trigger();
                    else
                      QCoreApplication::exit(1);
                  });
            });
      };
      if (options.settleMs <= 0) {
        idle();
        return true;
      }
      QTimer::singleShot(options.settleMs, [idle] {
        std::printf("settled_peak_rss_kb=%ld\n", peakRssKb());
        std::fflush(stdout);
        idle();
      });
      return true;
    });
  };
  return shell::runDesktopApp({}, overrides, started);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  QApplication application(argc, argv);
  return runProduct(options);
}
