// What the window start-up programs report: the time from their launch to the window's first
// frame on screen (the moment the product's own start-up gate waits for: a paint of the window into
// its backing store once it is exposed, `shell/qt/first_frame.h`), and the peak resident memory
// until then. The launcher passes the wall-clock time at
// which it started the program (seconds, as `--launched-at=1766300000.123456`); the program prints
// one line `first_paint_ms=<ms> peak_rss_kb=<kB>` and quits once its first paint has been shown.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "shell/qt/first_frame.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QM_BENCH_CALLGRIND 1
#endif

namespace quillmere::bench {

// Under callgrind, writes the instructions counted so far to a dump of their own, named "first
// frame": what the start cost up to its first frame, without what comes after it.
inline void markFirstFrame() {
#ifdef QM_BENCH_CALLGRIND
  CALLGRIND_DUMP_STATS_AT("first frame");
#endif
}

inline double launchedAtSeconds(int argc, char** argv) {
  const std::string prefix = "--launched-at=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(prefix, 0) == 0) return std::stod(arg.substr(prefix.size()));
  }
  return -1;
}

// The peak resident set of this process so far, in kB (VmHWM of the kernel's status file).
inline long peakRssKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
  }
  return -1;
}

// Watches the first frame of any top-level window (install it on the application: a window covered
// by an opaque child never paints itself, its children do); once the event loop is back and the
// frame has been flushed to the screen, prints the figures and quits.
class FirstPaintReporter final : public QObject {
 public:
  explicit FirstPaintReporter(double launchedAt) : launchedAt_(launchedAt) {}
  // Runs instead of quitting once the figures are printed.
  void setAfterReport(std::function<void()> after) { after_ = std::move(after); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        shell::paintsWindowFrame(static_cast<QWidget*>(watched)->window(), watched, event)) {
      seen_ = true;
      QTimer::singleShot(0, this, [this] { report(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void report() {
    markFirstFrame();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double ms = launchedAt_ > 0 ? (now - launchedAt_) * 1000.0 : -1;
    std::printf("first_paint_ms=%.2f peak_rss_kb=%ld\n", ms, peakRssKb());
    std::fflush(stdout);
    if (after_)
      after_();
    else
      QCoreApplication::quit();
  }

  double launchedAt_;
  std::function<void()> after_;
  bool seen_ = false;
};

}  // namespace quillmere::bench
