// The baseline of product_window_bench: a bare frameless window of the window program's size that
// links nothing but Qt Widgets, prints `first_paint_ms=<ms> peak_rss_kb=<kB>` once its first
// picture is on screen, and ends.
//
//   product_bare_window_bench --launched-at=SECONDS
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Reads the kernel's high-water mark, so memory already freed during start-up still counts. Gives
// -1 when the status file can't be opened or has no such line.
long peakRssKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // `mid(6)` drops the label "VmHWM:"; after trimming, the first field is the figure, so "VmHWM:
    // 51200 kB" gives 51200.
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
  }
  return -1;
}

class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(double launchedAt) : launchedAt_(launchedAt) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      // Set before the timer is started, so that later paints, which can arrive before the report
      // runs, don't schedule a second one.
      seen_ = true;
      // A zero timer runs from the event loop, after this paint event has been handled; reporting
      // here would leave the painting itself out of the figure.
      QTimer::singleShot(0, this, [this] {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::printf("first_paint_ms=%.2f peak_rss_kb=%ld\n",
                    launchedAt_ > 0 ? (now - launchedAt_) * 1000.0 : -1.0, peakRssKb());
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    // The event is only watched: passing it on lets the widget still paint.
    return QObject::eventFilter(watched, event);
  }

 private:
  double launchedAt_;
  bool seen_ = false;
};

class BareWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor(0x10, 0x14, 0x1c));
  }
};

}  // namespace

int main(int argc, char** argv) {
  double launchedAt = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // "--launched-at=" is 14 characters long, so the rest is the number. Without the argument the
    // time stays -1 and the report prints -1.00.
    if (arg.rfind("--launched-at=", 0) == 0) launchedAt = std::stod(arg.substr(14));
  }
  QApplication application(argc, argv);
  FirstPaint watch(launchedAt);
  application.installEventFilter(&watch);
  BareWindow window;
  window.setWindowFlag(Qt::FramelessWindowHint);
  window.resize(1100, 800);
  window.show();
  return QApplication::exec();
}
