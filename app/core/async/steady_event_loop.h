// An event loop on real time without a UI toolkit: for command-line programs and for tests that
// talk to another process. It runs on the calling thread and sleeps until the next deadline.
#pragma once

#include <chrono>
#include <functional>

#include "core/async/event_loop.h"

namespace quillmere::async {

class SteadyEventLoop final : public EventLoop, private Clock {
 public:
  SteadyEventLoop();
  ~SteadyEventLoop() override;

  void postMicrotask(std::function<void()> task) override;
  TimerId schedule(Duration delay, std::function<void()> task) override;
  void cancel(TimerId id) override;
  Clock& clock() override { return *this; }

  std::int64_t monotonicMicros() const override;
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }

  // Runs tasks as they fall due until `done` answers true (checked after every task, and every
  // two milliseconds while idle) or `limit` of real time has passed; returns the last answer of
  // `done`.
  bool runUntil(const std::function<bool()>& done, Duration limit);
  // Runs tasks as they fall due for `duration` of real time.
  void runFor(Duration duration);

 private:
  LoopQueue queue_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace quillmere::async
