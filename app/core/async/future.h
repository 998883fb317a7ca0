// Eager futures with coroutine support, and completers.
//
// A function returning Future<T> is a coroutine that starts running when called. Its result (a
// value or a failure) is stored in the future; every copy of the future shares it, and every
// co_await of it resumes from the microtask queue, never inline. A failure is an exception,
// rethrown at co_await.
//
// A coroutine suspended on a future that can no longer complete (its completer or coroutine was
// destroyed unfinished) is destroyed with it: its locals are released and nothing more of it runs.
// This is how an operation in flight ends when its loop or its owner goes away.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/errors.h"

namespace quillmere::async {

template <class T>
class Future;
template <class T>
class Completer;

namespace detail {

struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

// Owns a suspended coroutine until it is resumed; destroys it if it never is.
class OwnedHandle {
 public:
  explicit OwnedHandle(std::coroutine_handle<> handle) : box_(std::make_shared<Box>(handle)) {}
  void resume() const {
    auto handle = std::exchange(box_->handle, nullptr);
    if (handle) handle.resume();
  }

 private:
  struct Box {
    explicit Box(std::coroutine_handle<> h) : handle(h) {}
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() {
      if (handle) handle.destroy();
    }
    std::coroutine_handle<> handle;
  };
  std::shared_ptr<Box> box_;
};

template <class T>
class FutureState {
 public:
  bool completed() const { return completed_; }
  bool failed() const { return completed_ && error_ != nullptr; }
  const std::exception_ptr& error() const { return error_; }
  const std::optional<Stored<T>>& value() const { return value_; }
  // For the last holder of the state, which no one else can read after it.
  Stored<T> takeValue() { return std::move(*value_); }

  template <class V>
  bool complete(V&& v) {
    if (completed_) return false;
    value_.emplace(std::forward<V>(v));
    completed_ = true;
    release();
    return true;
  }
  bool fail(std::exception_ptr error) {
    if (completed_) return false;
    error_ = error ? std::move(error) : std::make_exception_ptr(StateError("Null failure"));
    completed_ = true;
    release();
    return true;
  }
  // The producer is gone without completing: whoever waits is dropped.
  void abandon() {
    if (completed_) return;
    std::vector<std::function<void()>> dropped;
    dropped.swap(waiters_);
  }
  // `waiter` runs from a microtask once the future has completed.
  void whenComplete(std::function<void()> waiter) {
    if (completed_) {
      EventLoop::current().postMicrotask(std::move(waiter));
    } else {
      waiters_.push_back(std::move(waiter));
    }
  }

 private:
  void release() {
    std::vector<std::function<void()>> waiters;
    waiters.swap(waiters_);
    if (waiters.empty()) return;
    EventLoop& loop = EventLoop::current();
    for (auto& waiter : waiters)
      loop.postMicrotask(std::move(waiter));
  }

  bool completed_ = false;
  std::optional<Stored<T>> value_;
  std::exception_ptr error_;
  std::vector<std::function<void()>> waiters_;
};

// Abandons the state when the last copy of a completer goes away unfinished.
template <class T>
struct ProducerToken {
  explicit ProducerToken(std::shared_ptr<FutureState<T>> s) : state(std::move(s)) {}
  ProducerToken(const ProducerToken&) = delete;
  ProducerToken& operator=(const ProducerToken&) = delete;
  ~ProducerToken() { state->abandon(); }
  std::shared_ptr<FutureState<T>> state;
};

template <class T>
struct PromiseBase {
  std::shared_ptr<FutureState<T>> state = std::make_shared<FutureState<T>>();

  PromiseBase() = default;
  PromiseBase(const PromiseBase&) = delete;
  PromiseBase& operator=(const PromiseBase&) = delete;
  ~PromiseBase() { state->abandon(); }

  Future<T> get_return_object();
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->fail(std::current_exception()); }
};

template <class T>
struct Promise : PromiseBase<T> {
  template <class V>
  void return_value(V&& v) {
    this->state->complete(std::forward<V>(v));
  }
};

template <>
struct Promise<void> : PromiseBase<void> {
  void return_void() { this->state->complete(Unit{}); }
};

}  // namespace detail

template <class T>
class Future {
 public:
  using promise_type = detail::Promise<T>;
  using value_type = T;

  // A future that never completes on its own; mostly a placeholder before assignment.
  Future() : state_(std::make_shared<detail::FutureState<T>>()) {}

  template <class V = T>
  requires(!std::is_void_v<V>) static Future value(V v) {
    Future f;
    f.state_->complete(std::move(v));
    return f;
  }
  static Future done() requires std::is_void_v<T> {
    Future f;
    f.state_->complete(detail::Unit{});
    return f;
  }
  static Future error(std::exception_ptr e) {
    Future f;
    f.state_->fail(std::move(e));
    return f;
  }
  template <class E>
  static Future failure(E e) {
    return error(std::make_exception_ptr(std::move(e)));
  }

  bool isCompleted() const { return state_->completed(); }
  bool hasError() const { return state_->failed(); }
  std::exception_ptr error() const { return state_->error(); }

  // The value of a completed future; rethrows its failure; StateError while pending.
  template <class V = T>
  requires(!std::is_void_v<V>) const V& get() const {
    check();
    return *state_->value();
  }
  void get() const requires std::is_void_v<T> { check(); }

  // Runs `callback` from a microtask once this future has completed, with this future.
  void then(std::function<void(const Future&)> callback) const {
    state_->whenComplete([callback = std::move(callback), self = *this]() { callback(self); });
  }

  bool sameAs(const Future& other) const { return state_ == other.state_; }

  struct Awaiter {
    std::shared_ptr<detail::FutureState<T>> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      state->whenComplete([owned = detail::OwnedHandle(handle)]() { owned.resume(); });
    }
    T await_resume() {
      if (state->error()) std::rethrow_exception(state->error());
      if constexpr (!std::is_void_v<T>) {
        // Nothing else holds the result any more: it is handed over, not copied.
        if (state.use_count() == 1) return state->takeValue();
        return *state->value();
      }
    }
  };
  Awaiter operator co_await() const& { return Awaiter{state_}; }
  // A future awaited as it is returned (`co_await call()`) gives its state to the awaiter, so a
  // result that nobody else holds passes up a chain of coroutines without a copy.
  Awaiter operator co_await() && { return Awaiter{std::move(state_)}; }

 private:
  friend struct detail::PromiseBase<T>;
  friend class Completer<T>;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  void check() const {
    if (!state_->completed()) throw StateError("Future not completed");
    if (state_->error()) std::rethrow_exception(state_->error());
  }

  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
Future<T> detail::PromiseBase<T>::get_return_object() {
  return Future<T>(state);
}

// Completes its future once; later completions are ignored. When the last copy of an unfinished
// completer is destroyed, coroutines waiting on its future are destroyed too.
template <class T>
class Completer {
 public:
  Completer()
      : token_(std::make_shared<detail::ProducerToken<T>>(
            std::make_shared<detail::FutureState<T>>())) {}

  template <class V = T>
  requires(!std::is_void_v<V>) void complete(V v) const { token_->state->complete(std::move(v)); }
  void complete() const requires std::is_void_v<T> { token_->state->complete(detail::Unit{}); }
  void completeError(std::exception_ptr error) const { token_->state->fail(std::move(error)); }
  template <class E>
  requires std::is_base_of_v<std::exception, E>
  void completeError(E error) const { completeError(std::make_exception_ptr(std::move(error))); }
  // Takes the outcome of a completed future.
  void completeFrom(const Future<T>& from) const {
    if (from.hasError()) {
      completeError(from.error());
    } else if constexpr (std::is_void_v<T>) {
      complete();
    } else {
      complete(from.get());
    }
  }

  bool isCompleted() const { return token_->state->completed(); }
  Future<T> future() const { return Future<T>(token_->state); }

 private:
  std::shared_ptr<detail::ProducerToken<T>> token_;
};

// Completes after `duration` of loop time.
Future<void> delay(Duration duration);

// Completes like `inner`, or fails with TimeoutError(message) when `duration` passes first. The
// inner work goes on either way.
template <class T>
Future<T> withTimeout(Future<T> inner, Duration duration,
                      std::string message = "Future not completed") {
  Completer<T> completer;
  EventLoop& loop = EventLoop::current();
  const TimerId timer = loop.schedule(duration, [completer, message = std::move(message)]() {
    completer.completeError(TimeoutError(message));
  });
  std::weak_ptr<void> alive = loop.lifeToken();
  inner.then([completer, timer, alive, &loop](const Future<T>& done) {
    if (!alive.expired()) loop.cancel(timer);
    completer.completeFrom(done);
  });
  return completer.future();
}

}  // namespace quillmere::async
