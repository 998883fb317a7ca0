// The orbit control's CPU cost while it animates, side by side with a bare widget of the same size
// that repaints its whole rectangle at the orbit's own frame rate in each mode, measured in one
// run: the process's CPU time over a few seconds of each, in alternating rounds (every mode in
// each round), on the offscreen platform. Goals, judged on the medians of the rounds (one round
// that a burst of the machine's other work lands on moves a mean, not a median): connected and
// connecting at most 2 × the bare widget; idle and paused cheaper than connected.
//
//   orbit_cpu_bench [seconds per round, default 3] [rounds, default 3]
//   orbit_cpu_bench frames orbit|bare connected|connecting|idle|paused <count>
// The second form draws `count` frames one after the other without timers (each a clock step,
// an update and the event loop's paint and flush) for an instruction counter: the difference
// between two counts over the difference of frames is the cost of one frame.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ui/elements/v2_assets.h"
#include "ui/screens/home_screen/orbit_control.h"

namespace {

using quillmere::ui::OrbitControl;
using quillmere::ui::OrbitMode;

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Repaints its whole rectangle on every tick of its timer (none for an interval of 0), as cheaply
// as a widget can: it paints every pixel, so nothing behind it is drawn.
class BareWidget final : public QWidget {
 public:
  BareWidget(QWidget* parent, int intervalMs) : QWidget(parent) {
    setFixedSize(quillmere::ui::kOrbitBoxWidth, quillmere::ui::kOrbitBoxHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    if (intervalMs > 0) timer_.start(intervalMs);
  }
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), QColor(0x0A, 0x0E, 0x16));
  }

 private:
  QTimer timer_;
};

// Counts the paints of one widget.
class PaintCounter final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

struct Measure {
  double cpuMs = 0;
  double wallMs = 0;
  int paints = 0;
};

// Runs the event loop for `seconds` with `widget` shown and measures the process's CPU time.
Measure run(QWidget& widget, double seconds, const std::function<int()>& paints) {
  widget.show();
  // Let the first frames and the window's exposure settle before measuring.
  QElapsedTimer warm;
  warm.start();
  while (warm.elapsed() < 300)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  const int paintsBefore = paints();
  const double cpuBefore = processCpuMs();
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QApplication::exit(0); });
  QApplication::exec();
  Measure m{processCpuMs() - cpuBefore, static_cast<double>(wall.elapsed()),
            paints() - paintsBefore};
  widget.hide();
  return m;
}

OrbitMode modeNamed(const std::string& name) {
  if (name == "connecting") return OrbitMode::connecting;
  if (name == "idle") return OrbitMode::idle;
  if (name == "paused") return OrbitMode::paused;
  return OrbitMode::connected;
}

// The orbit's own frame interval in `mode`, as its ticker runs once it is shown.
int orbitInterval(OrbitMode mode) {
  QWidget window;
  window.setFixedSize(quillmere::ui::kOrbitBoxWidth, quillmere::ui::kOrbitBoxHeight);
  auto* orbit = new OrbitControl(&window);
  orbit->followDesign(false);
  orbit->setMotion(200);
  orbit->setInputs({mode, "Connected", "Disconnect", [] {}});
  window.show();
  QElapsedTimer settle;
  settle.start();
  // Past the cross-fade, which runs at the fast rate.
  while (settle.elapsed() < 400)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return orbit->frameInterval();
}

}  // namespace

// Draws `count` frames of the orbit or the bare widget, stepped by hand, and prints the paints.
static int frames(bool orbitSide, OrbitMode mode, int count) {
  QWidget window;
  window.setFixedSize(quillmere::ui::kOrbitBoxWidth, quillmere::ui::kOrbitBoxHeight);
  QWidget* target = nullptr;
  OrbitControl* orbit = nullptr;
  if (orbitSide) {
    orbit = new OrbitControl(&window);
    orbit->followDesign(false);
    orbit->setMotion(200);
    orbit->setInputs({mode, "Connected", "Disconnect", [] {}});
    target = orbit;
  } else {
    target = new BareWidget(&window, 0);
  }
  window.show();
  // The first frames and the end of the cross-fade; then frames at the orbit's own interval.
  for (int i = 0; i < 30; ++i) {
    if (orbit) orbit->advance(std::chrono::milliseconds(16));
    QApplication::processEvents();
  }
  const int intervalMs = orbit != nullptr ? std::max(16, orbit->frameInterval()) : 16;
  for (int i = 0; i < count; ++i) {
    if (orbit) {
      orbit->advance(std::chrono::milliseconds(intervalMs));
    } else {
      target->update();
    }
    QApplication::processEvents();
  }
  // The orbit's own clock also draws frames while a slow run (an instruction counter) lags
  // behind: the paints, not the steps, are the frames.
  const int paints =
      orbit ? orbit->visual()->paintCount() : static_cast<BareWidget*>(target)->paints;
  std::printf("paints %d\n", paints);
  return 0;
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 4 && std::string(argv[1]) == "frames") {
    const QString data = QDir(QApplication::applicationDirPath()).filePath("data");
    quillmere::ui::design::setDataDirectory(data);
    quillmere::ui::design::loadBundledFonts(data + "/fonts");
    QApplication::setFont(QFont("Inter"));
    return frames(std::string(argv[2]) == "orbit", modeNamed(argv[3]), std::atoi(argv[4]));
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const QString data = QDir(QApplication::applicationDirPath()).filePath("data");
  quillmere::ui::design::setDataDirectory(data);
  quillmere::ui::design::loadBundledFonts(data + "/fonts");
  QApplication::setFont(QFont("Inter"));

  struct Case {
    const char* name;
    OrbitMode mode;
  };
  std::printf("%-12s %5s  %10s %8s  %10s %8s  %6s\n", "mode", "round", "orbit ms/s", "fps",
              "bare ms/s", "fps", "ratio");
  // The modes take turns within each round, so that a change of the machine's load between
  // rounds weighs on every mode alike: the slow modes are compared with connected as measured
  // beside them.
  const Case cases[] = {Case{"connected", OrbitMode::connected},
                        Case{"connecting", OrbitMode::connecting}, Case{"idle", OrbitMode::idle},
                        Case{"paused", OrbitMode::paused}};
  double orbitTotal[std::size(cases)] = {};
  double bareTotal[std::size(cases)] = {};
  std::vector<double> orbitRates[std::size(cases)];
  std::vector<double> ratios[std::size(cases)];
  for (int round = 1; round <= rounds; ++round) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      // The bare widget repaints at the orbit's own rate in this mode.
      const int intervalMs = orbitInterval(c.mode);
      QWidget orbitWindow;
      orbitWindow.setFixedSize(quillmere::ui::kOrbitBoxWidth, quillmere::ui::kOrbitBoxHeight);
      auto* orbit = new OrbitControl(&orbitWindow);
      orbit->followDesign(false);
      orbit->setMotion(200);
      orbit->setInputs({c.mode, "Connected", "Disconnect", [] {}});
      PaintCounter counter;
      orbit->visual()->installEventFilter(&counter);
      const Measure o = run(orbitWindow, seconds, [&] { return counter.paints; });

      // In a window of its own of the same size, as the orbit is.
      QWidget bareWindow;
      bareWindow.setFixedSize(quillmere::ui::kOrbitBoxWidth, quillmere::ui::kOrbitBoxHeight);
      auto* bare = new BareWidget(&bareWindow, intervalMs);
      const Measure b = run(bareWindow, seconds, [&] { return bare->paints; });

      const double orbitRate = o.cpuMs / (o.wallMs / 1000);
      const double bareRate = b.cpuMs / (b.wallMs / 1000);
      orbitTotal[i] += orbitRate;
      bareTotal[i] += bareRate;
      orbitRates[i].push_back(orbitRate);
      ratios[i].push_back(orbitRate / bareRate);
      std::printf("%-12s %5d  %10.2f %8.1f  %10.2f %8.1f  %6.2f\n", c.name, round, orbitRate,
                  o.paints / (o.wallMs / 1000), bareRate, b.paints / (b.wallMs / 1000),
                  orbitRate / bareRate);
    }
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  std::printf("%-12s %10s %10s %12s %12s\n", "mode", "orbit ms/s", "bare ms/s", "ratio (mean)",
              "ratio (median)");
  bool withinBudget = true;
  const double connectedCost = median(orbitRates[0]);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const bool slow = c.mode == OrbitMode::idle || c.mode == OrbitMode::paused;
    const double ratio = median(ratios[i]);
    std::printf("%-12s %10.2f %10.2f %12.2f %12.2f  (%s)\n", c.name, orbitTotal[i] / rounds,
                bareTotal[i] / rounds, orbitTotal[i] / bareTotal[i], ratio,
                slow ? "cheaper than connected, by the median ms/s" : "budget 2.00");
    if (slow)
      withinBudget = withinBudget && median(orbitRates[i]) < connectedCost;
    else
      withinBudget = withinBudget && ratio <= 2.0;
  }
  std::printf("%s\n", withinBudget ? "within budget" : "OVER BUDGET");
  return 0;
}
