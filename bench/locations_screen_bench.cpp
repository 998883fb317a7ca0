// The locations screen with a large catalog: the longest frame of opening the screen, of one
// keystroke in the search field and of scrolling the whole list page by page, against a 16 ms
// budget; and the peak resident memory against the same screen with a small catalog, each size in
// a process of its own so that one run's peak does not hide the other's.
//
// Opening is what the user gets: the application's window shows home, then the navigation's
// "Locations" is pressed; measured from the press until the screen is painted with its rows, its
// list laid out and the section's fade over. The screen opened alone in a fresh process (fonts
// cold, nothing painted before) is printed too, for reference.
//
//   locations_screen_bench                 both sizes, side by side
//   locations_screen_bench --locations N   one size (what the first form runs for each size)
//     --frames                             with every frame of the navigations on the error output
//     --fade-pictures DIR                  saves what the window shows after each frame of the
//                                          first opening into DIR (press.png, fade-NN.png)
//     --callgrind                          under valgrind --tool=callgrind --instr-atstart=no:
//                                          counts only the first opening, dumped in parts
//                                          ("press": the press's frame, "follow-ups", "first
//                                          fade frame", "open": the rest of the fade)
#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(name) (void)(name)
#endif

#include "catalog_generator.h"
#include "screens_fixture.h"
#include "ui/elements/aurora_background.h"
#include "ui/elements/v2_assets.h"
#include "ui/screens/frame/main_window.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/v2_locations.h"

namespace {

using namespace quillmere;
using ui::testing::ScreensHarness;

constexpr int kSmall = 200;
constexpr int kLarge = 5000;
constexpr double kBudgetMs = 16.0;

// A member of /proc/self/status in kB ("VmHWM", the peak resident set; "VmRSS", the current one).
long statusKb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Starts the peak resident set afresh from the current one, so that the screen's own peak is not
// hidden by the catalog's (Linux: writing 5 to clear_refs).
void resetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double longest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  int rows = 0;
  int pages = 0;
  double backgroundMs = 0;  // the page background alone, longest repaint, and its median
  double backgroundMedianMs = 0;
  double aloneMs = 0;   // the screen alone, first thing painted in its process
  double openMs = 0;    // the first opening from home, fade included
  double reopenMs = 0;  // a second one, after going home again
  double fadeMs = 0;    // the longest frame of the first opening's fade
  double homeMs = 0;    // going back home from the screen (home is built with the catalog)
  double keystrokeMs = 0;
  double keystrokeMedianMs = 0;
  double scrollMs = 0;
  double scrollMedianMs = 0;
  long peakKb = 0;          // the whole process, catalog included
  long screenGrowthKb = 0;  // the screen's peak over the resident set just before it opened
};

class Bench final : public ScreensHarness {
 public:
  ~Bench() override {
    window_.reset();
    alone_.reset();
  }

  enum class Mode { catalogOnly, alone, window };

  Figures run(int locations, Mode mode) {
    Figures f;
    (void)container->read(catalog::serversProvider);
    settle();
    json::Json document = tools::generateCatalog(
        {.seed = 42, .locations = locations, .maxAgeSeconds = 120}, catalog::testing::serverNow());
    loader.pending.front().complete(catalog::testing::replyOf(std::move(document)));
    loader.pending.pop_front();
    settle();

    // The page background alone, at the window's size: the floor under every frame below.
    {
      ui::design::AuroraBackground background;
      background.resize(kWidth, kHeight);
      background.show();
      QApplication::processEvents();
      std::vector<double> repaints;
      for (int i = 0; i < 40; ++i)
        repaints.push_back(frame([&] { background.repaint(); }));
      f.backgroundMs = longest(repaints);
      f.backgroundMedianMs = median(repaints);
    }
    QApplication::processEvents();

    if (mode == Mode::alone) {
      // The screen as the first thing painted in the process, in a window of its own.
      f.aloneMs = frame([this] {
        alone_ = std::make_unique<ui::design::AuroraBackground>();
        auto* layout = new QVBoxLayout(alone_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen_ = new ui::V2Locations(*container, alone_.get());
        layout->addWidget(screen_);
        alone_->resize(kWidth, kHeight);
        alone_->show();
      });
      f.aloneMs = followUps(std::max(f.aloneMs, frame([this] { loop.runUntilIdle(); })));
      return f;
    }

    // The window as the application shows it at start: home, then the idle loop.
    QApplication::setFont(QFont("Inter"));
    window_ = std::make_unique<ui::MainWindow>(*container);
    window_->resize(kWidth, kHeight);
    window_->show();
    for (int i = 0; i < 5; ++i)
      settle();
    f.peakKb = statusKb("VmHWM");
    if (mode == Mode::catalogOnly) return f;
    const long before = statusKb("VmRSS");
    resetPeakRss();

    f.openMs = navigate("navigation-1", &f.fadeMs);
    f.rows = screen_->model()->count();
    f.homeMs = navigate("navigation-0", nullptr);
    f.reopenMs = navigate("navigation-1", nullptr);
    f.rows = screen_->model()->count();

    // Keystrokes in the search field: the catalog filters, the list follows, one paint each.
    auto* search = screen_->findChild<QLineEdit*>("locations-search");
    search->setFocus();
    std::vector<double> keystrokes;
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_N, Qt::Key_Backspace, Qt::Key_Backspace}) {
      keystrokes.push_back(followUps(frame([&] {
        QTest::keyClick(search, key);
        loop.runUntilIdle();
      })));
    }
    f.keystrokeMs = longest(keystrokes);
    f.keystrokeMedianMs = median(keystrokes);
    settle();

    // The whole list, page by page.
    QScrollBar* bar = screen_->list()->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    std::vector<double> pages;
    while (bar->value() < bar->maximum()) {
      const int next = std::min(bar->maximum(), bar->value() + bar->pageStep());
      pages.push_back(frame([&] { bar->setValue(next); }));
    }
    f.pages = static_cast<int>(pages.size());
    f.scrollMs = longest(pages);
    f.scrollMedianMs = median(pages);
    f.screenGrowthKb = statusKb("VmHWM") - before;  // reported per run, for reference
    f.peakKb = std::max(f.peakKb, statusKb("VmHWM"));
    return f;
  }

 private:
  // Presses a navigation item: the longest frame from the press until the list is laid out and
  // the fade between the sections is over (the fade's own longest frame in `fadeMs`).
  double navigate(const char* key, double* fadeMs) {
    auto* button = window_->findChild<QAbstractButton*>(key);
    auto* area = window_->findChild<ui::V2SectionArea*>("section-area");
    if (button == nullptr || area == nullptr) {
      std::fprintf(stderr, "no navigation item %s\n", key);
      std::exit(1);
    }
    const bool count = fadeMs != nullptr && QApplication::arguments().contains("--callgrind");
    if (count) CALLGRIND_START_INSTRUMENTATION;
    double worst = frame([&] {
      QTest::mouseClick(button, Qt::LeftButton);
      loop.runUntilIdle();
    });
    if (count) CALLGRIND_DUMP_STATS_AT("press");
    trace("press", worst);
    if (fadeMs != nullptr) savePicture("press");
    screen_ = dynamic_cast<ui::V2Locations*>(area->screen());
    if (screen_ != nullptr) worst = followUps(worst);
    if (count) CALLGRIND_DUMP_STATS_AT("follow-ups");
    // The fade's frames come from its timer: each turn of the loop that did work is a frame.
    double fade = 0;
    QElapsedTimer fading;
    fading.start();
    int fadeTurns = 0;
    while (area->isFading() && fading.elapsed() < 2000) {
      const double turn = frame([] {});
      if (turn > 0.3) fade = std::max(fade, turn);
      if (turn > 0.3) trace("fade frame", turn);
      if (turn > 0.3 && fadeMs != nullptr)
        savePicture(QString::asprintf("fade-%02d", ++fadeFrames_));
      if (count && turn > 0.3 && ++fadeTurns == 1) CALLGRIND_DUMP_STATS_AT("first fade frame");
    }
    if (fadeMs != nullptr) *fadeMs = fade;
    if (count) {
      CALLGRIND_DUMP_STATS_AT("open");
      CALLGRIND_STOP_INSTRUMENTATION;
    }
    savePictures();
    settle();
    return std::max(worst, fade);
  }
  // With --fade-pictures DIR, what the window shows now (its backing store) goes to DIR/NAME.png.
  void savePicture(const QString& name) {
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf("--fade-pictures");
    if (at < 0 || at + 1 >= args.size()) return;
    QBackingStore* backing = window_->backingStore();
    QPaintDevice* device = backing != nullptr ? backing->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) return;
    // Encoding waits until the navigation is over, so that the fade keeps its pace.
    pictures_.push_back({args[at + 1] + "/" + name + ".png", static_cast<QImage*>(device)->copy()});
  }
  void savePictures() {
    for (const auto& [path, image] : pictures_)
      image.save(path);
    pictures_.clear();
  }
  // With --frames, every frame of the navigation goes to the error output.
  static void trace(const char* what, double frameMs) {
    if (QApplication::arguments().contains("--frames"))
      std::fprintf(stderr, "%s %.2f\n", what, frameMs);
  }
  static double ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
  // The turns of the loop that follow a change until nothing is left to do (the list lays a long
  // list out a batch per turn): the longest of them, at least `first`.
  double followUps(double first) {
    double worst = first;
    int quiet = 0;
    for (int turn = 0; turn < 1000 && quiet < 3; ++turn) {
      QScrollBar* bar = screen_->list()->verticalScrollBar();
      const int before = bar->maximum();
      const double took = frame([] {});
      trace("follow-up", took);
      worst = std::max(worst, took);
      quiet = bar->maximum() == before ? quiet + 1 : 0;
    }
    return worst;
  }
  // Runs `work`, then lets Qt handle what it posted, which paints the parts of the window that
  // changed, as the application's event loop does.
  template <class Work>
  double frame(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();
    return ms(timer);
  }

  static constexpr int kWidth = 920;
  static constexpr int kHeight = 760;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<QWidget> alone_;
  ui::V2Locations* screen_ = nullptr;
  int fadeFrames_ = 0;
  std::vector<std::pair<QString, QImage>> pictures_;
};

constexpr const char* kScanFormat =
    "locations=%d rows=%d pages=%d background_ms=%lf background_median_ms=%lf alone_ms=%lf "
    "open_ms=%lf reopen_ms=%lf fade_ms=%lf home_ms=%lf keystroke_ms=%lf keystroke_median_ms=%lf "
    "scroll_ms=%lf "
    "scroll_median_ms=%lf peak_kb=%ld screen_growth_kb=%ld";

void printOne(int locations, const Figures& f) {
  std::printf(
      "locations=%d rows=%d pages=%d background_ms=%.2f background_median_ms=%.2f alone_ms=%.2f "
      "open_ms=%.2f reopen_ms=%.2f fade_ms=%.2f home_ms=%.2f keystroke_ms=%.2f "
      "keystroke_median_ms=%.2f "
      "scroll_ms=%.2f scroll_median_ms=%.2f peak_kb=%ld screen_growth_kb=%ld\n",
      locations, f.rows, f.pages, f.backgroundMs, f.backgroundMedianMs, f.aloneMs, f.openMs,
      f.reopenMs, f.fadeMs, f.homeMs, f.keystrokeMs, f.keystrokeMedianMs, f.scrollMs,
      f.scrollMedianMs, f.peakKb, f.screenGrowthKb);
}

bool parse(const QByteArray& line, Figures& f, int& locations) {
  return std::sscanf(line.constData(), kScanFormat, &locations, &f.rows, &f.pages, &f.backgroundMs,
                     &f.backgroundMedianMs, &f.aloneMs, &f.openMs, &f.reopenMs, &f.fadeMs,
                     &f.homeMs, &f.keystrokeMs, &f.keystrokeMedianMs, &f.scrollMs,
                     &f.scrollMedianMs, &f.peakKb, &f.screenGrowthKb) == 16;
}

int runChild(const QString& program, int locations, const char* mode, Figures& f) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{"--locations", QString::number(locations)};
  if (mode != nullptr) arguments << QString::fromLatin1(mode);
  child.start(program, arguments);
  if (!child.waitForFinished(600000)) return 1;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    int n = 0;
    if (parse(line, f, n) && n == locations) return 0;
  }
  return 1;
}

void printRow(const char* name, double small, double large, bool judged) {
  std::printf("%-46s %10.2f %10.2f  %s\n", name, small, large,
              !judged ? "" : (large <= kBudgetMs ? "within" : "OVER"));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString data = QApplication::applicationDirPath() + "/data";
  ui::design::setDataDirectory(data);
  ui::design::loadBundledFonts(data + "/fonts");

  const QStringList args = QApplication::arguments();
  const qsizetype at = args.indexOf("--locations");
  if (at >= 0 && at + 1 < args.size()) {
    const int locations = args[at + 1].toInt();
    const Bench::Mode mode = args.contains("--catalog-only")   ? Bench::Mode::catalogOnly
                             : args.contains("--screen-alone") ? Bench::Mode::alone
                                                               : Bench::Mode::window;
    Figures f;
    {
      Bench bench;
      f = bench.run(locations, mode);
    }
    printOne(locations, f);
    return 0;
  }

  // Each size three times: the window opening the screen; the same window without opening it
  // (so that the screen's memory is told apart from the catalog's and home's); and the screen
  // alone in a fresh process.
  Figures small;
  Figures large;
  Figures smallCatalog;
  Figures largeCatalog;
  Figures smallAlone;
  Figures largeAlone;
  const QString self = QApplication::applicationFilePath();
  if (runChild(self, kSmall, nullptr, small) != 0 || runChild(self, kLarge, nullptr, large) != 0 ||
      runChild(self, kSmall, "--catalog-only", smallCatalog) != 0 ||
      runChild(self, kLarge, "--catalog-only", largeCatalog) != 0 ||
      runChild(self, kSmall, "--screen-alone", smallAlone) != 0 ||
      runChild(self, kLarge, "--screen-alone", largeAlone) != 0) {
    std::fprintf(stderr, "a measuring run failed\n");
    return 1;
  }
  std::printf("Locations screen, offscreen, window 920 x 760; budget %.0f ms per frame\n",
              kBudgetMs);
  std::printf("%-46s %10s %10s\n", "", "200 loc.", "5000 loc.");
  std::printf("%-46s %10d %10d\n", "list rows", small.rows, large.rows);
  printRow("page background alone, longest (ms)", small.backgroundMs, large.backgroundMs, false);
  printRow("page background alone, median (ms)", small.backgroundMedianMs, large.backgroundMedianMs,
           false);
  printRow("screen alone, fresh process, longest (ms)", smallAlone.aloneMs, largeAlone.aloneMs,
           false);
  printRow("first opening from home, longest frame (ms)", small.openMs, large.openMs, true);
  printRow("  of which the fade, longest frame (ms)", small.fadeMs, large.fadeMs, true);
  printRow("opening again, longest frame (ms)", small.reopenMs, large.reopenMs, true);
  printRow("back to home, longest frame (ms)", small.homeMs, large.homeMs, true);
  printRow("keystroke, longest of 4 (ms)", small.keystrokeMs, large.keystrokeMs, true);
  printRow("keystroke, median (ms)", small.keystrokeMedianMs, large.keystrokeMedianMs, true);
  printRow("page scrolling, longest frame (ms)", small.scrollMs, large.scrollMs, true);
  printRow("page scrolling, median (ms)", small.scrollMedianMs, large.scrollMedianMs, true);
  std::printf("%-46s %10d %10d\n", "pages scrolled", small.pages, large.pages);
  std::printf("%-46s %10.1f %10.1f\n", "peak RSS, whole process (MB)",
              static_cast<double>(small.peakKb) / 1024.0,
              static_cast<double>(large.peakKb) / 1024.0);
  std::printf("%-46s %10.1f %10.1f\n", "peak RSS, window on home (MB)",
              static_cast<double>(smallCatalog.peakKb) / 1024.0,
              static_cast<double>(largeCatalog.peakKb) / 1024.0);
  const double smallScreen = static_cast<double>(small.peakKb - smallCatalog.peakKb) / 1024.0;
  const double largeScreen = static_cast<double>(large.peakKb - largeCatalog.peakKb) / 1024.0;
  std::printf("%-46s %10.1f %10.1f  %+.1f MB, %s the 10 MB goal\n",
              "peak RSS, the screen's share (MB)", smallScreen, largeScreen,
              largeScreen - smallScreen, largeScreen - smallScreen < 10.0 ? "within" : "OVER");
  return 0;
}
