/*
 * Tracks the current event loop of each thread and keeps the queues of microtasks and timed tasks.
 * Timers sit in two tables that must change together: one has the earliest deadline first, the
 * other finds a deadline by id so that a timer can be removed by id alone.
 */
#include "core/async/event_loop.h"

#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/log/debug_log.h"

namespace quillmere::async {

namespace {
thread_local EventLoop* currentLoop = nullptr;
}

EventLoop::EventLoop() : lifeToken_(std::make_shared<int>(0)), previous_(currentLoop) {
  currentLoop = this;
}

EventLoop::~EventLoop() {
  // A nested loop gives the thread back to the loop it replaced.
  if (currentLoop == this) currentLoop = previous_;
}

EventLoop& EventLoop::current() {
  if (currentLoop == nullptr) throw StateError("No event loop on this thread");
  return *currentLoop;
}

EventLoop* EventLoop::currentOrNull() {
  return currentLoop;
}

void EventLoop::setUncaughtErrorHandler(std::function<void(std::exception_ptr)> handler) {
  uncaught_ = std::move(handler);
}

void EventLoop::reportUncaught(std::exception_ptr error) {
  if (uncaught_) {
    uncaught_(error);
    return;
  }
  log::write("Async", "Uncaught error: " + describeException(error));
}

void LoopQueue::post(std::function<void()> task) {
  microtasks_.push_back(std::move(task));
}

TimerId LoopQueue::add(std::int64_t deadlineMicros, std::function<void()> task) {
  const TimerId id = nextId_++;
  timers_.emplace(Key{deadlineMicros, id}, std::move(task));
  deadlines_.emplace(id, deadlineMicros);
  return id;
}

void LoopQueue::remove(TimerId id) {
  auto found = deadlines_.find(id);
  if (found == deadlines_.end()) return;
  auto node = timers_.extract(Key{found->second, id});
  deadlines_.erase(found);
  // The task is destroyed here, after the table is consistent again: its destructor may use it.
}

std::optional<std::int64_t> LoopQueue::nextDeadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.deadline;
}

void LoopQueue::drainMicrotasks(EventLoop& loop) {
  // The queue is tested again on each pass, so microtasks posted by a running task also run before
  // this returns. A task that throws is reported and the rest still run.
  while (!microtasks_.empty()) {
    std::function<void()> task = std::move(microtasks_.front());
    microtasks_.pop_front();
    try {
      task();
    } catch (...) {
      loop.reportUncaught(std::current_exception());
    }
  }
}

std::function<void()> LoopQueue::takeDue(std::int64_t nowMicros, std::int64_t* deadline) {
  // A deadline equal to now is due: with timers at 100 and 250 and now at 100, the first is taken
  // and the second stays. An empty function means nothing is due.
  if (timers_.empty() || timers_.begin()->first.deadline > nowMicros) return {};
  auto node = timers_.extract(timers_.begin());
  deadlines_.erase(node.key().id);
  if (deadline != nullptr) *deadline = node.key().deadline;
  return std::move(node.mapped());
}

void LoopQueue::clear() {
  // Destroying a task may queue another, so the tasks are swapped into locals, destroyed there,
  // and the check repeats until both queues stay empty.
  while (!microtasks_.empty() || !timers_.empty()) {
    std::deque<std::function<void()>> tasks;
    tasks.swap(microtasks_);
    std::map<Key, std::function<void()>> timers;
    timers.swap(timers_);
    deadlines_.clear();
    tasks.clear();
    timers.clear();
  }
}

}  // namespace quillmere::async
