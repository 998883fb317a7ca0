/*
 * Builds timers on the loop's one-shot schedule(), keeping their data in a State on the heap.
 * once() fills the state and arms it, periodic() adds the interval to such a timer, and fire()
 * rearms or ends it before the callback runs. The scheduled task holds only a weak reference, so a
 * task that outlives its Timer finds nothing to run.
 */
#include "core/async/timer.h"

#include <utility>

namespace quillmere::async {

struct Timer::State {
  EventLoop* loop = nullptr;
  // The raw loop pointer may outlive its loop; cancel() uses it only while this token has not
  // expired.
  std::weak_ptr<void> loopAlive;
  std::function<void()> callback;
  TimerId id = 0;
  bool active = true;
  bool periodic = false;
  std::int64_t intervalMicros = 0;
  std::int64_t startMicros = 0;
};

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer Timer::once(Duration delay, std::function<void()> callback) {
  Timer timer;
  timer.state_ = std::make_shared<State>();
  EventLoop& loop = EventLoop::current();
  timer.state_->loop = &loop;
  timer.state_->loopAlive = loop.lifeToken();
  timer.state_->callback = std::move(callback);
  arm(timer.state_, delay);
  return timer;
}

Timer Timer::periodic(Duration interval, std::function<void()> callback) {
  Timer timer = once(interval, std::move(callback));
  timer.state_->periodic = true;
  timer.state_->intervalMicros = interval.count() > 0 ? interval.count() : 1;
  timer.state_->startMicros = timer.state_->loop->clock().monotonicMicros();
  return timer;
}

void Timer::arm(const std::shared_ptr<State>& state, Duration delay) {
  std::weak_ptr<State> weak = state;
  state->id = state->loop->schedule(delay, [weak]() {
    if (auto locked = weak.lock()) fire(locked);
  });
}

void Timer::fire(const std::shared_ptr<State>& state) {
  if (!state->active) return;
  if (state->periodic) {
    const std::int64_t now = state->loop->clock().monotonicMicros();
    // With start 0, interval 100 and now 250, this gives 250 / 100 + 1 = 3, so the next tick is
    // due in 50, at 300.
    const std::int64_t ticks = (now - state->startMicros) / state->intervalMicros + 1;
    // Rearming before the callback lets the callback cancel the next tick through the new id.
    arm(state, Duration(state->startMicros + ticks * state->intervalMicros - now));
  } else {
    state->active = false;
  }
  // The caller holds `state`, so the callback outlives a cancel from inside itself.
  state->callback();
}

void Timer::cancel() {
  if (!state_) return;
  if (state_->active) {
    state_->active = false;
    if (!state_->loopAlive.expired()) state_->loop->cancel(state_->id);
  }
  state_.reset();
}

bool Timer::isActive() const {
  return state_ && state_->active;
}

}  // namespace quillmere::async
