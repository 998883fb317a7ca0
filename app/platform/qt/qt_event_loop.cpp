/*
 * Runs microtasks and timers on Qt's thread from one shared queue. Posting a microtask queues a
 * call to run(), and scheduling a timer arms the single QTimer, whose timeout also leads to run().
 * That method drains the microtasks, fires the due timers and finally rearms for what is left.
 */
#include "platform/qt/qt_event_loop.h"

#include <algorithm>

namespace quillmere::platform {

QtEventLoop::QtEventLoop() : start_(std::chrono::steady_clock::now()) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { run(); });
}

QtEventLoop::~QtEventLoop() {
  timer_.stop();
  queue_.clear();
}

std::int64_t QtEventLoop::monotonicMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void QtEventLoop::postMicrotask(std::function<void()> task) {
  queue_.post(std::move(task));
  requestRun();
}

async::TimerId QtEventLoop::schedule(async::Duration delay, std::function<void()> task) {
  const auto id =
      queue_.add(monotonicMicros() + std::max<std::int64_t>(0, delay.count()), std::move(task));
  rearm();
  return id;
}

void QtEventLoop::cancel(async::TimerId id) {
  queue_.remove(id);
  rearm();
}

void QtEventLoop::requestRun() {
  // One queued call serves many posts, and a run in progress drains new microtasks by itself.
  if (runPosted_ || running_) return;
  runPosted_ = true;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        runPosted_ = false;
        run();
      },
      Qt::QueuedConnection);
}

void QtEventLoop::run() {
  running_ = true;
  queue_.drainMicrotasks(*this);
  // Fire what is due now, each timer followed by the microtasks it caused. Timers that fall due
  // while these run wait for the next turn of Qt's loop, so input and painting are never starved.
  const std::int64_t now = monotonicMicros();
  for (;;) {
    std::function<void()> task = queue_.takeDue(now, nullptr);
    if (!task) break;
    try {
      task();
    } catch (...) {
      reportUncaught(std::current_exception());
    }
    // Frees what the task captured before the microtasks it caused run.
    task = nullptr;
    queue_.drainMicrotasks(*this);
  }
  running_ = false;
  // Has to follow the reset of running_, since rearm() does nothing during a run.
  rearm();
}

void QtEventLoop::rearm() {
  if (running_) return;
  if (queue_.hasMicrotasks()) requestRun();
  const auto next = queue_.nextDeadline();
  if (!next) {
    timer_.stop();
    return;
  }
  const std::int64_t waitMicros = std::max<std::int64_t>(0, *next - monotonicMicros());
  // Rounds up, so 1500 microseconds wait 2 ms; rounding down would wake before the deadline. Waits
  // are capped at one day to fit an int, and an early wake simply rearms.
  timer_.start(
      static_cast<int>(std::min<std::int64_t>((waitMicros + 999) / 1000, 24 * 3600 * 1000)));
}

}  // namespace quillmere::platform
