// Broadcast streams. Events are delivered asynchronously (one microtask per event), in order, to
// the listeners present when the event was added; a late listener sees only later events.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/errors.h"

namespace quillmere::async {

namespace detail {

// Hides the event type, so that Subscription can be one plain class whatever T the stream carries.
class SubscriptionStateBase {
 public:
  virtual ~SubscriptionStateBase() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};

}  // namespace detail

// A listener's handle. cancel() stops delivery at once; the destructor cancels unless detached.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<detail::SubscriptionStateBase> state)
      : state_(std::move(state)) {}
  Subscription(Subscription&&) noexcept = default;
  // The subscription held before is cancelled first, as if destroyed. The self check keeps an
  // assignment to itself from ending a live subscription.
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    // state_ is emptied before the call, so a second cancel() made while handlers are being
    // released finds nothing to do. The local copy keeps the state alive until the call returns.
    if (auto state = std::exchange(state_, nullptr)) state->cancel();
  }
  // Lets the subscription live on until the stream closes.
  void detach() { state_.reset(); }
  bool isActive() const { return state_ && state_->isActive(); }

 private:
  std::shared_ptr<detail::SubscriptionStateBase> state_;
};

template <class T>
struct StreamHandlers {
  // Each of the three may be empty: data and done events are then skipped, while an error goes to
  // the loop's reportUncaught.
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
};

namespace detail {

template <class T>
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual Subscription listen(StreamHandlers<T> handlers) = 0;
};

template <class T>
class ControllerCore;

template <class T>
class SubscriptionState final : public SubscriptionStateBase {
 public:
  // The core's list owns this state, so the link back is weak; a strong one would form a cycle.
  SubscriptionState(std::weak_ptr<ControllerCore<T>> core, StreamHandlers<T> handlers)
      : core_(std::move(core)), handlers_(std::move(handlers)) {}

  void cancel() override;
  bool isActive() const override { return active_; }

  void deliverData(const T& value) {
    // Checked at delivery, not when the event was queued: a cancel() between add() and the
    // microtask still suppresses the event.
    if (!active_ || !handlers_.onData) return;
    Guard guard(*this);
    handlers_.onData(value);
  }
  void deliverError(const std::exception_ptr& error) {
    if (!active_) return;
    if (!handlers_.onError) {
      EventLoop::current().reportUncaught(error);
      return;
    }
    Guard guard(*this);
    handlers_.onError(error);
  }
  void deliverDone() {
    if (!active_) return;
    // Cleared before onDone runs, so isActive() is already false inside it and a cancel() from
    // there returns at once. It also lets the guard release the handlers afterwards.
    active_ = false;
    {
      Guard guard(*this);
      if (handlers_.onDone) handlers_.onDone();
    }
  }

 private:
  // Handlers are released once the subscription ends, but never while one of them is running.
  struct Guard {
    explicit Guard(SubscriptionState& s) : state(s) { ++state.delivering_; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // When onData cancels its own subscription, delivering_ is 1, so cancel() leaves the
      // handlers in place; this destructor then brings the count to 0 and releases them. Clearing
      // them earlier would destroy the function being executed.
      if (--state.delivering_ == 0 && !state.active_) state.handlers_ = {};
    }
    SubscriptionState& state;
  };
  friend struct Guard;

  std::weak_ptr<ControllerCore<T>> core_;
  StreamHandlers<T> handlers_;
  bool active_ = true;
  int delivering_ = 0;
};

template <class T>
class ControllerCore final : public StreamSource<T>,
                             public std::enable_shared_from_this<ControllerCore<T>> {
 public:
  Subscription listen(StreamHandlers<T> handlers) override {
    auto state =
        std::make_shared<SubscriptionState<T>>(this->weak_from_this(), std::move(handlers));
    if (closed_) {
      // Sent through a microtask so that the caller has the Subscription before onDone runs; if
      // the caller cancels or drops it first, onDone is not called.
      EventLoop::current().postMicrotask([state]() { state->deliverDone(); });
    } else {
      listeners_.push_back(state);
    }
    return Subscription(state);
  }

  void add(T value) {
    if (closed_) throw StateError("Cannot add new events after calling close");
    if (listeners_.empty()) return;
    // The list is copied here, so listeners that join or leave before the microtask runs don't
    // disturb its iteration. The value is moved in once, and the targets receive references to
    // that same object.
    EventLoop::current().postMicrotask([targets = listeners_, value = std::move(value)]() {
      for (const auto& target : targets)
        target->deliverData(value);
    });
  }
  void addError(std::exception_ptr error) {
    if (closed_) throw StateError("Cannot add new events after calling close");
    if (listeners_.empty()) return;
    EventLoop::current().postMicrotask([targets = listeners_, error = std::move(error)]() {
      for (const auto& target : targets)
        target->deliverError(error);
    });
  }
  void close() {
    if (closed_) return;
    closed_ = true;
    std::vector<std::shared_ptr<SubscriptionState<T>>> targets;
    // The core gives up its listeners and the microtask holds them until onDone, detached ones
    // included. A cancel() in between still works through active_, although remove() finds no
    // entry.
    targets.swap(listeners_);
    if (targets.empty()) return;
    EventLoop::current().postMicrotask([targets = std::move(targets)]() {
      for (const auto& target : targets)
        target->deliverDone();
    });
  }
  void remove(const SubscriptionState<T>* state) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if (it->get() == state) {
        listeners_.erase(it);
        return;
      }
    }
  }

  bool closed() const { return closed_; }
  bool hasListener() const { return !listeners_.empty(); }

 private:
  std::vector<std::shared_ptr<SubscriptionState<T>>> listeners_;
  bool closed_ = false;
};

template <class T>
void SubscriptionState<T>::cancel() {
  if (!active_) return;
  active_ = false;
  // remove() may drop the list's reference to this state; the caller's own reference, held in
  // Subscription::cancel(), keeps it valid for the next line. If the core is already gone, there
  // is no list to leave.
  if (auto core = core_.lock()) core->remove(this);
  if (delivering_ == 0) handlers_ = {};
}

template <class U, class T, class F>
class MappedSource;

}  // namespace detail

template <class T>
class Stream {
 public:
  explicit Stream(std::shared_ptr<detail::StreamSource<T>> source) : source_(std::move(source)) {}

  [[nodiscard]] Subscription listen(std::function<void(const T&)> onData,
                                    std::function<void(std::exception_ptr)> onError = {},
                                    std::function<void()> onDone = {}) const {
    return source_->listen({std::move(onData), std::move(onError), std::move(onDone)});
  }

  // A view of this stream with every event passed through `f`. A failure of `f` becomes an error
  // event of the view, and the view goes on.
  template <class F, class U = std::invoke_result_t<F, const T&>>
  Stream<U> map(F f) const {
    // The view holds a copy of this stream and so keeps the source alive. Nothing is subscribed
    // until listen() is called on the view.
    return Stream<U>(std::make_shared<detail::MappedSource<U, T, F>>(*this, std::move(f)));
  }

 private:
  std::shared_ptr<detail::StreamSource<T>> source_;
};

namespace detail {

template <class U, class T, class F>
class MappedSource final : public StreamSource<U> {
 public:
  MappedSource(Stream<T> source, F f) : source_(std::move(source)), f_(std::move(f)) {}

  Subscription listen(StreamHandlers<U> handlers) override {
    auto shared = std::make_shared<StreamHandlers<U>>(std::move(handlers));
    // Each listen() makes its own subscription to the source with its own copy of f, so two
    // listeners on one view run f twice per event.
    return source_.listen(
        [shared, f = f_](const T& value) {
          // Holds the result outside the try block, so that only a failure of f becomes an error
          // event; an exception from onData leaves this callback.
          std::optional<U> mapped;
          try {
            mapped.emplace(f(value));
          } catch (...) {
            if (shared->onError) {
              shared->onError(std::current_exception());
            } else {
              EventLoop::current().reportUncaught(std::current_exception());
            }
            return;
          }
          if (shared->onData) shared->onData(*mapped);
        },
        [shared](std::exception_ptr error) {
          if (shared->onError) {
            shared->onError(std::move(error));
          } else {
            EventLoop::current().reportUncaught(std::move(error));
          }
        },
        [shared]() {
          if (shared->onDone) shared->onDone();
        });
  }

 private:
  Stream<T> source_;
  F f_;
};

}  // namespace detail

template <class T>
class StreamController {
 public:
  StreamController() : core_(std::make_shared<detail::ControllerCore<T>>()) {}
  StreamController(const StreamController&) = delete;
  StreamController& operator=(const StreamController&) = delete;
  StreamController(StreamController&&) noexcept = default;
  StreamController& operator=(StreamController&&) noexcept = default;

  // Fails with StateError after close().
  void add(T value) { core_->add(std::move(value)); }
  void addError(std::exception_ptr error) { core_->addError(std::move(error)); }
  template <class E>
  requires std::is_base_of_v<std::exception, E>
  void addError(E error) { addError(std::make_exception_ptr(std::move(error))); }
  // Ends every subscription: each receives onDone after the events already added. Idempotent.
  void close() { core_->close(); }
  bool isClosed() const { return core_->closed(); }
  bool hasListener() const { return core_->hasListener(); }
  Stream<T> stream() const { return Stream<T>(core_); }

 private:
  // Shared with the streams handed out, so they stay usable after the controller is gone.
  // Destroying the controller does not call close(), so it sends no onDone. After a move this is
  // null until another controller is assigned.
  std::shared_ptr<detail::ControllerCore<T>> core_;
};

}  // namespace quillmere::async
