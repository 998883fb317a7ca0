// The single event loop the application logic runs on: a microtask queue drained before any timer,
// one-shot timers ordered by deadline and insertion, and the clocks read through the loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace quillmere::async {

using Duration = std::chrono::microseconds;
using WallTime = std::chrono::system_clock::time_point;
using TimerId = std::uint64_t;

// Monotonic reading in microseconds since the clock started, and the wall clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t monotonicMicros() const = 0;
  virtual WallTime wallNow() const = 0;
  Duration elapsed() const { return Duration(monotonicMicros()); }
};

class EventLoop {
 public:
  EventLoop();
  virtual ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs `task` after the running task, before any timer.
  virtual void postMicrotask(std::function<void()> task) = 0;
  // Runs `task` once, `delay` from now (a negative delay counts as zero).
  virtual TimerId schedule(Duration delay, std::function<void()> task) = 0;
  // Forgets a scheduled task; unknown or fired ids are ignored.
  virtual void cancel(TimerId id) = 0;
  virtual Clock& clock() = 0;

  // Receives every failure that escaped a task; by default it writes a debug log line.
  void setUncaughtErrorHandler(std::function<void(std::exception_ptr)> handler);
  void reportUncaught(std::exception_ptr error);

  // Lets objects that may outlive the loop (timers) tell whether it still exists.
  std::weak_ptr<void> lifeToken() const { return lifeToken_; }

  // The loop of this thread: the most recently created one that still exists.
  static EventLoop& current();
  static EventLoop* currentOrNull();

 private:
  std::shared_ptr<void> lifeToken_;
  EventLoop* previous_;
  std::function<void(std::exception_ptr)> uncaught_;
};

// Microtask queue and timer table shared by the loop implementations. Time is given by the caller.
class LoopQueue {
 public:
  LoopQueue() = default;
  LoopQueue(const LoopQueue&) = delete;
  LoopQueue& operator=(const LoopQueue&) = delete;

  void post(std::function<void()> task);
  TimerId add(std::int64_t deadlineMicros, std::function<void()> task);
  void remove(TimerId id);

  bool hasMicrotasks() const { return !microtasks_.empty(); }
  bool hasTimers() const { return !timers_.empty(); }
  std::optional<std::int64_t> nextDeadline() const;
  std::size_t pendingTimerCount() const { return timers_.size(); }

  // Runs microtasks until the queue is empty, including those posted meanwhile.
  void drainMicrotasks(EventLoop& loop);
  // Takes the earliest timer if its deadline is at or before `nowMicros`; its deadline goes to
  // `deadline`.
  std::function<void()> takeDue(std::int64_t nowMicros, std::int64_t* deadline);
  // Drops every task; tasks dropped while dropping are dropped too.
  void clear();

 private:
  struct Key {
    std::int64_t deadline;
    TimerId id;
    bool operator<(const Key& other) const {
      return deadline != other.deadline ? deadline < other.deadline : id < other.id;
    }
  };
  std::deque<std::function<void()>> microtasks_;
  std::map<Key, std::function<void()>> timers_;
  std::unordered_map<TimerId, std::int64_t> deadlines_;
  TimerId nextId_ = 1;
};

}  // namespace quillmere::async
