// The locations screen with a large catalog: the longest frame of opening the screen, of one
// keystroke in the search field and of scrolling the whole list page by page, against a 16 ms
// budget; and the peak resident memory against the same screen with a small catalog, each size in
// a process of its own so that one run's peak does not hide the other's.
//
//   locations_screen_bench                 both sizes, side by side
//   locations_screen_bench --locations N   one size (what the first form runs twice)
#include <QApplication>
#include <QElapsedTimer>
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

#include "catalog_generator.h"
#include "screens_fixture.h"
#include "ui/design/aurora_background.h"
#include "ui/design/v2_assets.h"
#include "ui/screens/location_list_model.h"
#include "ui/screens/v2_locations.h"

namespace {

using namespace quillmere;
using ui::testing::ScreensHarness;

constexpr int kSmall = 200;
constexpr int kLarge = 5000;
constexpr double kBudgetMs = 16.0;

// Peak resident set of this process, in kB (VmHWM).
long peakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Figures {
  double openMs = 0;
  double keystrokeMs = 0;
  double scrollMs = 0;
  int pages = 0;
  int rows = 0;
  long peakKb = 0;
};

class Bench final : public ScreensHarness {
 public:
  Figures run(int locations) {
    Figures f;
    (void)container->read(catalog::serversProvider);
    settle();
    json::Json document = tools::generateCatalog(
        {.seed = 42, .locations = locations, .maxAgeSeconds = 120}, catalog::testing::serverNow());
    loader.pending.front().complete(catalog::testing::replyOf(std::move(document)));
    loader.pending.pop_front();
    settle();

    QElapsedTimer timer;
    // Opening: the screen is built, laid out and painted in one turn of the loop.
    timer.start();
    window_ = std::make_unique<ui::design::AuroraBackground>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen_ = new ui::V2Locations(*container, window_.get());
    layout->addWidget(screen_);
    window_->resize(920, 760);
    window_->show();
    QApplication::processEvents();
    window_->repaint();
    f.openMs = ms(timer);
    // The queued refresh of the opening and whatever else is waiting: frames of their own.
    f.openMs = std::max(f.openMs, frame([this] { loop.runUntilIdle(); }));
    f.rows = screen_->model()->count();

    // One keystroke in the search field: the catalog filters, the list follows, one paint.
    auto* search = screen_->findChild<QLineEdit*>("locations-search");
    search->setFocus();
    f.keystrokeMs = frame([&] {
      QTest::keyClick(search, Qt::Key_A);
      loop.runUntilIdle();
    });
    // Back to the whole list (not measured), then page through it.
    search->clear();
    Q_EMIT search->textEdited(QString());
    settle();
    window_->repaint();

    QScrollBar* bar = screen_->list()->verticalScrollBar();
    bar->setValue(0);
    while (bar->value() < bar->maximum()) {
      const int next = std::min(bar->maximum(), bar->value() + bar->pageStep());
      f.scrollMs = std::max(f.scrollMs, frame([&] { bar->setValue(next); }));
      ++f.pages;
    }
    f.peakKb = peakRssKb();
    return f;
  }

  ~Bench() override { window_.reset(); }

 private:
  static double ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
  // Runs `work`, then lets Qt handle what it posted and paints the window at once.
  template <class Work>
  double frame(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();
    window_->repaint();
    return ms(timer);
  }

  std::unique_ptr<QWidget> window_;
  ui::V2Locations* screen_ = nullptr;
};

void printOne(int locations, const Figures& f) {
  std::printf(
      "locations=%d rows=%d open_ms=%.2f keystroke_ms=%.2f scroll_max_ms=%.2f pages=%d "
      "peak_rss_kb=%ld\n",
      locations, f.rows, f.openMs, f.keystrokeMs, f.scrollMs, f.pages, f.peakKb);
}

bool parse(const QString& line, Figures& f, int& locations) {
  return std::sscanf(line.toUtf8().constData(),
                     "locations=%d rows=%d open_ms=%lf keystroke_ms=%lf scroll_max_ms=%lf pages=%d "
                     "peak_rss_kb=%ld",
                     &locations, &f.rows, &f.openMs, &f.keystrokeMs, &f.scrollMs, &f.pages,
                     &f.peakKb) == 7;
}

int runChild(const QString& program, int locations, Figures& f) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(program, {"--locations", QString::number(locations)});
  if (!child.waitForFinished(600000)) return 1;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    int n = 0;
    if (parse(QString::fromUtf8(line), f, n) && n == locations) return 0;
  }
  return 1;
}

const char* verdict(double value) {
  return value <= kBudgetMs ? "within" : "OVER";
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
    Figures f;
    {
      Bench bench;
      f = bench.run(locations);
    }
    printOne(locations, f);
    return 0;
  }

  Figures small;
  Figures large;
  if (runChild(QApplication::applicationFilePath(), kSmall, small) != 0 ||
      runChild(QApplication::applicationFilePath(), kLarge, large) != 0) {
    std::fprintf(stderr, "a measuring run failed\n");
    return 1;
  }
  std::printf("Locations screen, offscreen, window 920 x 760; budget %.0f ms per frame\n",
              kBudgetMs);
  std::printf("%-34s %12s %12s\n", "", "200 loc.", "5000 loc.");
  std::printf("%-34s %12d %12d\n", "list rows", small.rows, large.rows);
  std::printf("%-34s %12.2f %12.2f  %s\n", "open, longest frame (ms)", small.openMs, large.openMs,
              verdict(large.openMs));
  std::printf("%-34s %12.2f %12.2f  %s\n", "one keystroke, frame (ms)", small.keystrokeMs,
              large.keystrokeMs, verdict(large.keystrokeMs));
  std::printf("%-34s %12.2f %12.2f  %s\n", "page scrolling, longest frame (ms)", small.scrollMs,
              large.scrollMs, verdict(large.scrollMs));
  std::printf("%-34s %12d %12d\n", "pages scrolled", small.pages, large.pages);
  const double growthMb = static_cast<double>(large.peakKb - small.peakKb) / 1024.0;
  std::printf("%-34s %12.1f %12.1f  %+.1f MB (%s the 10 MB goal)\n", "peak RSS (MB)",
              static_cast<double>(small.peakKb) / 1024.0,
              static_cast<double>(large.peakKb) / 1024.0, growthMb,
              growthMb < 10.0 ? "within" : "OVER");
  return 0;
}
