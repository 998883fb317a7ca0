/*
 * Runs tasks on the calling thread against the steady clock, with microtasks and timers held in a
 * LoopQueue. Each pass of runUntil asks the predicate, checks the limit, then either runs one due
 * timer and drains the microtasks after it, or sleeps. An exception thrown by a timer task is
 * handed to reportUncaught.
 */
#include "core/async/steady_event_loop.h"

#include <algorithm>
#include <thread>

namespace quillmere::async {

namespace {
constexpr std::int64_t kIdleCheckMicros = 2000;
}

SteadyEventLoop::SteadyEventLoop() : start_(std::chrono::steady_clock::now()) {}

SteadyEventLoop::~SteadyEventLoop() {
  // Dropped tasks may own timers whose destructors call cancel, so the queue is emptied while this
  // object can still answer.
  queue_.clear();
}

std::int64_t SteadyEventLoop::monotonicMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void SteadyEventLoop::postMicrotask(std::function<void()> task) {
  queue_.post(std::move(task));
}

TimerId SteadyEventLoop::schedule(Duration delay, std::function<void()> task) {
  return queue_.add(monotonicMicros() + std::max<std::int64_t>(0, delay.count()), std::move(task));
}

void SteadyEventLoop::cancel(TimerId id) {
  queue_.remove(id);
}

bool SteadyEventLoop::runUntil(const std::function<bool()>& done, Duration limit) {
  const std::int64_t end = monotonicMicros() + std::max<std::int64_t>(0, limit.count());
  queue_.drainMicrotasks(*this);
  for (;;) {
    if (done && done()) return true;
    const std::int64_t now = monotonicMicros();
    // With a zero limit the first pass ends here: microtasks have run, but no timer has.
    if (now >= end) return done ? done() : false;
    std::function<void()> task = queue_.takeDue(now, nullptr);
    if (task) {
      try {
        task();
      } catch (...) {
        reportUncaught(std::current_exception());
      }
      task = nullptr;
      queue_.drainMicrotasks(*this);
      continue;
    }
    // `done` may depend on the world outside the loop (another process): look again soon.
    const std::int64_t wake =
        std::min({end, queue_.nextDeadline().value_or(end), now + kIdleCheckMicros});
    std::this_thread::sleep_for(Duration(std::max<std::int64_t>(0, wake - now)));
  }
}

void SteadyEventLoop::runFor(Duration duration) {
  runUntil({}, duration);
}

}  // namespace quillmere::async
