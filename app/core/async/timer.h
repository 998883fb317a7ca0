// One-shot and periodic timers on the current event loop. A Timer is cancelled when destroyed.
#pragma once

#include <functional>
#include <memory>

#include "core/async/event_loop.h"

namespace quillmere::async {

class Timer {
 public:
  Timer() = default;
  Timer(Timer&& other) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  // Runs `callback` once after `delay`.
  [[nodiscard]] static Timer once(Duration delay, std::function<void()> callback);
  // Runs `callback` every `interval`. Ticks keep to the multiples of the interval from the start;
  // when the loop was busy past one or more of them, the missed ticks are dropped, not fired in a
  // burst.
  [[nodiscard]] static Timer periodic(Duration interval, std::function<void()> callback);

  void cancel();
  // True until a one-shot timer has fired, or until the timer is cancelled.
  bool isActive() const;

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, Duration delay);
  static void fire(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace quillmere::async
