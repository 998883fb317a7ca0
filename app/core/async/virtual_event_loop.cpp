/*
 * Keeps time as a counter that the code moves itself, so nothing waits on real time. runDue()
 * drains microtasks, then takes due timers one by one, moves the counter up to each deadline, and
 * drains again after each task. Timers that a task adds within the span run in the same call.
 */
#include "core/async/virtual_event_loop.h"

#include <algorithm>
#include <utility>

namespace quillmere::async {

VirtualEventLoop::VirtualEventLoop(WallTime wallStart) : wallBase_(wallStart) {}

VirtualEventLoop::~VirtualEventLoop() {
  queue_.clear();
}

WallTime VirtualEventLoop::defaultWallStart() {
  // 2026-01-15T12:00:00Z: a fixed, ordinary instant so that tests never depend on the real date.
  return WallTime(std::chrono::seconds(1768478400));
}

void VirtualEventLoop::postMicrotask(std::function<void()> task) {
  queue_.post(std::move(task));
}

TimerId VirtualEventLoop::schedule(Duration delay, std::function<void()> task) {
  const std::int64_t micros = std::max<std::int64_t>(0, delay.count());
  return queue_.add(nowMicros_ + micros, std::move(task));
}

void VirtualEventLoop::cancel(TimerId id) {
  queue_.remove(id);
}

void VirtualEventLoop::advance(Duration duration) {
  runDue(nowMicros_ + std::max<std::int64_t>(0, duration.count()));
}

void VirtualEventLoop::runUntilIdle() {
  runDue(nowMicros_);
}

void VirtualEventLoop::jump(Duration duration) {
  // Runs nothing; timers passed over wait for the next advance() or runUntilIdle().
  nowMicros_ += std::max<std::int64_t>(0, duration.count());
}

void VirtualEventLoop::runDue(std::int64_t until) {
  queue_.drainMicrotasks(*this);
  for (;;) {
    std::int64_t deadline = 0;
    std::function<void()> task = queue_.takeDue(until, &deadline);
    if (!task) break;
    // After a jump() the timer may be overdue: with the counter at 50 and a deadline of 20, it
    // stays at 50 rather than going back.
    nowMicros_ = std::max(nowMicros_, deadline);
    try {
      task();
    } catch (...) {
      reportUncaught(std::current_exception());
    }
    task = nullptr;
    queue_.drainMicrotasks(*this);
  }
  nowMicros_ = std::max(nowMicros_, until);
}

void VirtualEventLoop::setWallClock(WallTime now) {
  wallBase_ = now;
  // Wall time is counted from this pair, so later advances move it on from the new value.
  wallBaseMicros_ = nowMicros_;
}

WallTime VirtualEventLoop::wallNow() const {
  return wallBase_ + Duration(nowMicros_ - wallBaseMicros_);
}

}  // namespace quillmere::async
