// An event loop for tests: time moves only when the test says so.
#pragma once

#include "core/async/event_loop.h"

namespace quillmere::async {

class VirtualEventLoop final : public EventLoop, private Clock {
 public:
  // The wall clock starts at `wallStart`; the monotonic reading starts at zero.
  explicit VirtualEventLoop(WallTime wallStart = defaultWallStart());
  ~VirtualEventLoop() override;

  void postMicrotask(std::function<void()> task) override;
  TimerId schedule(Duration delay, std::function<void()> task) override;
  void cancel(TimerId id) override;
  Clock& clock() override { return *this; }

  // Moves time forward by `duration`, firing due timers in (deadline, insertion) order with the
  // clocks set to each deadline, and draining microtasks after each.
  void advance(Duration duration);
  // Runs microtasks and timers that are already due, without moving time.
  void runUntilIdle();
  // Moves time without firing anything, as if the loop had been busy; the next advance or
  // runUntilIdle fires what fell due.
  void jump(Duration duration);
  // Sets the wall clock; later advances move it forward with the monotonic reading.
  void setWallClock(WallTime now);

  std::int64_t monotonicMicros() const override { return nowMicros_; }
  WallTime wallNow() const override;
  std::size_t pendingTimerCount() const { return queue_.pendingTimerCount(); }
  bool hasPendingMicrotasks() const { return queue_.hasMicrotasks(); }

  static WallTime defaultWallStart();

 private:
  void runDue(std::int64_t until);

  LoopQueue queue_;
  std::int64_t nowMicros_ = 0;
  WallTime wallBase_;
  std::int64_t wallBaseMicros_ = 0;
};

}  // namespace quillmere::async
