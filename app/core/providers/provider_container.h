// A small reactive state container of named providers.
//
// A provider is a typed, named constant (`inline const NotifierProvider<VpnNotifier>
// vpnProvider{...}`); a ProviderContainer holds one element per provider that has been used: its
// value, its listeners, its dependencies and its disposal callbacks. Kinds:
//   Provider<T>               a value computed by a function of a Ref
//   StateProvider<T>          a value that readers may replace
//   NotifierProvider<N>       N derives Notifier<S>: one immutable record S, replaced by N's
//   operations FutureProvider<T>         an AsyncValue<T> computed by an asynchronous function
//   AsyncNotifierProvider<N>  N derives AsyncNotifier<T>: an AsyncValue<T> from N's asynchronous
//   build
// Every published value notifies the listeners, even one equal to the last; a watcher of a selected
// part is rebuilt only when that part changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/errors.h"
#include "core/providers/async_value.h"

namespace quillmere::providers {

class ProviderContainer;
class ElementBase;
class Ref;

// A listener's handle; closing it (or destroying it) stops the callbacks. Safe to outlive the
// container.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  explicit ProviderSubscription(std::function<void()> close) : close_(std::move(close)) {}
  ProviderSubscription(ProviderSubscription&& other) noexcept
      : close_(std::exchange(other.close_, nullptr)) {}
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
    if (this != &other) {
      close();
      close_ = std::exchange(other.close_, nullptr);
    }
    return *this;
  }
  ProviderSubscription(const ProviderSubscription&) = delete;
  ProviderSubscription& operator=(const ProviderSubscription&) = delete;
  ~ProviderSubscription() { close(); }

  void close() {
    if (auto close = std::exchange(close_, nullptr)) close();
  }

 private:
  std::function<void()> close_;
};

class ProviderBase {
 public:
  explicit ProviderBase(std::string name) : name_(std::move(name)) {}
  virtual ~ProviderBase() = default;
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;

  const std::string& name() const { return name_; }
  virtual std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const = 0;

 private:
  std::string name_;
};

// Replaces how one provider builds its element in one container (tests, demo wiring).
struct Override {
  const ProviderBase* provider = nullptr;
  std::function<std::unique_ptr<ElementBase>(ProviderContainer&)> createElement;
};

namespace detail {

template <class T>
class Listeners {
 public:
  using Callback = std::function<void(const T* previous, const T& next)>;

  std::uint64_t add(Callback callback) {
    const std::uint64_t id = nextId_++;
    callbacks_.emplace(id, std::move(callback));
    return id;
  }
  void remove(std::uint64_t id) { callbacks_.erase(id); }
  bool empty() const { return callbacks_.empty(); }
  void clear() { callbacks_.clear(); }

  // Callbacks added or removed while notifying are honoured: removed ones are skipped, added ones
  // wait for the next change.
  void notify(const T* previous, const T& next) {
    std::vector<std::uint64_t> ids;
    ids.reserve(callbacks_.size());
    for (const auto& entry : callbacks_)
      ids.push_back(entry.first);
    for (std::uint64_t id : ids) {
      auto found = callbacks_.find(id);
      if (found == callbacks_.end()) continue;
      Callback callback = found->second;  // may remove itself while running
      callback(previous, next);
    }
  }

 private:
  std::map<std::uint64_t, Callback> callbacks_;
  std::uint64_t nextId_ = 1;
};

}  // namespace detail

// One provider's state inside one container.
class ElementBase {
 public:
  ElementBase(const ProviderBase& provider, ProviderContainer& container);
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  const ProviderBase& provider() const { return provider_; }
  ProviderContainer& container() { return container_; }

  // Builds the value if it has never been built or was invalidated.
  void ensureBuilt();
  // Disposes of the current value; rebuilds at once when someone listens, else on the next read.
  void invalidate();
  // Final disposal with the container.
  void dispose();
  bool isDisposed() const { return disposed_; }
  std::weak_ptr<void> aliveToken() const { return alive_; }

 protected:
  friend class Ref;
  virtual void build(Ref& ref) = 0;
  // Called after a rebuild caused by invalidation, with the value from before it.
  virtual void publishRebuild() = 0;
  virtual bool hasListeners() const = 0;
  virtual void clearListeners() = 0;
  virtual void saveForRebuild() = 0;
  // Final disposal: a notifier lets go of its provider here.
  virtual void unmount() {}

 private:
  void rebuild(bool notify);
  void runDisposers();

  const ProviderBase& provider_;
  ProviderContainer& container_;
  std::vector<std::function<void()>> disposers_;
  std::vector<ProviderSubscription> dependencies_;
  std::shared_ptr<void> alive_;
  bool built_ = false;
  bool building_ = false;
  bool disposed_ = false;
  std::unique_ptr<Ref> ref_;
};

// A value of type T with listeners.
template <class T>
class Element : public ElementBase {
 public:
  using ElementBase::ElementBase;

  const T& value() {
    ensureBuilt();
    if (!value_) throw StateError("Provider " + provider().name() + " has no value");
    return *value_;
  }
  // The value itself, shared: it stays as it is while newer values are published.
  std::shared_ptr<const T> shared() {
    value();
    return value_;
  }
  // Publishes `next`; listeners see it even when it equals the last value. A value published by a
  // listener while the listeners hear of an earlier one is queued: every listener hears of every
  // change, in order, each with the value before it.
  void setValue(T next) {
    if (isDisposed()) return;
    std::shared_ptr<const T> previous = std::move(value_);
    value_ = std::make_shared<const T>(std::move(next));
    publish(std::move(previous), value_);
  }
  detail::Listeners<T>& listeners() { return listeners_; }

 protected:
  // Sets the value during a build, without notifying.
  void initialise(T value) { value_ = std::make_shared<const T>(std::move(value)); }
  const T* current() const { return value_.get(); }

  void saveForRebuild() override { beforeRebuild_ = value_; }
  void publishRebuild() override {
    std::shared_ptr<const T> previous = std::move(beforeRebuild_);
    beforeRebuild_.reset();
    if (value_) publish(std::move(previous), value_);
  }
  bool hasListeners() const override { return !listeners_.empty(); }
  void clearListeners() override { listeners_.clear(); }

 private:
  struct Change {
    std::shared_ptr<const T> previous;
    std::shared_ptr<const T> next;
  };

  void publish(std::shared_ptr<const T> previous, std::shared_ptr<const T> next) {
    pending_.push_back({std::move(previous), std::move(next)});
    if (notifying_) return;
    notifying_ = true;
    // A listener that throws ends this round; what it left queued is dropped with it.
    struct Round {
      Element& element;
      ~Round() {
        element.notifying_ = false;
        element.pending_.clear();
      }
    } round{*this};
    while (!pending_.empty()) {
      const Change change = std::move(pending_.front());
      pending_.erase(pending_.begin());
      listeners_.notify(change.previous.get(), *change.next);
    }
  }

  // Shared, so that a change being delivered keeps its values while newer ones are published.
  std::shared_ptr<const T> value_;
  std::shared_ptr<const T> beforeRebuild_;
  detail::Listeners<T> listeners_;
  std::vector<Change> pending_;
  bool notifying_ = false;
};

// What a provider's build function receives.
class Ref {
 public:
  explicit Ref(ElementBase& element) : element_(element) {}

  template <class P>
  typename P::Value read(const P& provider);
  // Reads and rebuilds this provider whenever the watched one publishes (or, for a selected part,
  // whenever that part changes).
  template <class P>
  typename P::Value watch(const P& provider);
  // Listens for as long as this build lasts.
  template <class P, class F>
  void listen(const P& provider, F onChange, bool fireImmediately = false);

  void onDispose(std::function<void()> callback) {
    element_.disposers_.push_back(std::move(callback));
  }
  void invalidateSelf() { element_.invalidate(); }
  ProviderContainer& container() { return element_.container(); }
  bool mounted() const { return !element_.isDisposed(); }

 private:
  ElementBase& element_;
};

class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<Override> overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  template <class P>
  typename P::Value read(const P& provider) {
    return provider.valueOf(*this);
  }
  // The current value without a copy: the record itself, which stays as it is for as long as it
  // is held, while the provider publishes newer ones.
  template <class P>
  std::shared_ptr<const typename P::Value> readShared(const P& provider) {
    return provider.sharedValueOf(*this);
  }

  // Calls `onChange(previous, next)` for every value the provider publishes; with
  // `fireImmediately`, once at once with no previous value.
  template <class P, class F>
  [[nodiscard]] ProviderSubscription listen(const P& provider, F onChange,
                                            bool fireImmediately = false) {
    return provider.listenIn(
        *this,
        std::function<void(const typename P::Value*, const typename P::Value&)>(
            std::move(onChange)),
        fireImmediately);
  }

  void invalidate(const ProviderBase& provider);
  // Disposes of every element, the most recently created first. Idempotent.
  void dispose();
  bool isDisposed() const { return disposed_; }

  // The element of `provider`, created on first use.
  ElementBase& element(const ProviderBase& provider);
  template <class E>
  E& elementAs(const ProviderBase& provider) {
    return static_cast<E&>(element(provider));
  }

 private:
  std::unordered_map<const ProviderBase*,
                     std::function<std::unique_ptr<ElementBase>(ProviderContainer&)>>
      overrides_;
  std::unordered_map<const ProviderBase*, std::unique_ptr<ElementBase>> elements_;
  std::vector<ElementBase*> order_;
  bool disposed_ = false;
};

namespace detail {

// Listening on an element of value type V, with the callback in terms of V.
template <class V>
ProviderSubscription listenElement(Element<V>& element,
                                   std::function<void(const V*, const V&)> onChange,
                                   bool fireImmediately) {
  element.ensureBuilt();
  const std::uint64_t id = element.listeners().add(onChange);
  std::weak_ptr<void> alive = element.aliveToken();
  Element<V>* target = &element;
  ProviderSubscription subscription([alive, target, id] {
    if (!alive.expired()) target->listeners().remove(id);
  });
  if (fireImmediately) onChange(nullptr, element.value());
  return subscription;
}

}  // namespace detail

// The common shape of every provider whose element is an Element<V>.
template <class V, class E>
class ValueProvider : public ProviderBase {
 public:
  using Value = V;
  using ProviderBase::ProviderBase;

  V valueOf(ProviderContainer& container) const { return container.elementAs<E>(*this).value(); }
  std::shared_ptr<const V> sharedValueOf(ProviderContainer& container) const {
    return container.elementAs<E>(*this).shared();
  }
  ProviderSubscription listenIn(ProviderContainer& container,
                                std::function<void(const V*, const V&)> onChange,
                                bool fireImmediately) const {
    return detail::listenElement<V>(container.elementAs<E>(*this), std::move(onChange),
                                    fireImmediately);
  }

  // A view of one part of this provider's value; watching it rebuilds only when the part changes.
  template <class F>
  auto select(F selector) const;
};

template <class P, class R>
class Selected {
 public:
  using Value = R;
  Selected(const P& provider, std::function<R(const typename P::Value&)> selector)
      : provider_(provider), selector_(std::move(selector)) {}

  R valueOf(ProviderContainer& container) const { return selector_(provider_.valueOf(container)); }
  ProviderSubscription listenIn(ProviderContainer& container,
                                std::function<void(const R*, const R&)> onChange,
                                bool fireImmediately) const {
    auto last = std::make_shared<std::optional<R>>();
    auto selector = selector_;
    ProviderSubscription subscription = provider_.listenIn(
        container,
        [last, selector, onChange](const typename P::Value*, const typename P::Value& next) {
          R part = selector(next);
          if (*last && **last == part) return;
          std::optional<R> previous = std::move(*last);
          last->emplace(std::move(part));
          onChange(previous ? &*previous : nullptr, **last);
        },
        false);
    last->emplace(valueOf(container));
    if (fireImmediately) onChange(nullptr, **last);
    return subscription;
  }
  const ProviderBase& base() const { return provider_; }

 private:
  const P& provider_;
  std::function<R(const typename P::Value&)> selector_;
};

template <class V, class E>
template <class F>
auto ValueProvider<V, E>::select(F selector) const {
  using R = std::decay_t<std::invoke_result_t<F, const V&>>;
  return Selected<ValueProvider<V, E>, R>(*this, std::move(selector));
}

// ---- Provider<T> -----------------------------------------------------------------------------

template <class T>
class PlainElement final : public Element<T> {
 public:
  PlainElement(const ProviderBase& provider, ProviderContainer& container,
               std::function<T(Ref&)> create)
      : Element<T>(provider, container), create_(std::move(create)) {}

 protected:
  void build(Ref& ref) override { this->initialise(create_(ref)); }

 private:
  std::function<T(Ref&)> create_;
};

template <class T>
class Provider final : public ValueProvider<T, PlainElement<T>> {
 public:
  Provider(std::string name, std::function<T(Ref&)> create)
      : ValueProvider<T, PlainElement<T>>(std::move(name)), create_(std::move(create)) {}

  std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
    return std::make_unique<PlainElement<T>>(*this, container, create_);
  }
  Override overrideWith(std::function<T(Ref&)> create) const {
    return {this, [this, create](ProviderContainer& c) {
              return std::make_unique<PlainElement<T>>(*this, c, create);
            }};
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value](Ref&) { return value; });
  }

 private:
  std::function<T(Ref&)> create_;
};

// ---- StateProvider<T> ------------------------------------------------------------------------

template <class T>
class StateElement;

// The handle through which readers replace a state provider's value.
template <class T>
class StateController {
 public:
  T state() const { return element_->value(); }
  void setState(T next) { element_->setValue(std::move(next)); }

 private:
  friend class StateElement<T>;
  explicit StateController(StateElement<T>* element) : element_(element) {}
  StateElement<T>* element_;
};

template <class T>
class StateElement final : public Element<T> {
 public:
  StateElement(const ProviderBase& provider, ProviderContainer& container,
               std::function<T(Ref&)> initial)
      : Element<T>(provider, container), initial_(std::move(initial)), controller_(this) {}

  StateController<T>& controller() {
    this->ensureBuilt();
    return controller_;
  }

 protected:
  void build(Ref& ref) override { this->initialise(initial_(ref)); }

 private:
  std::function<T(Ref&)> initial_;
  StateController<T> controller_;
};

template <class T>
class StateProvider final : public ValueProvider<T, StateElement<T>> {
 public:
  StateProvider(std::string name, std::function<T(Ref&)> initial)
      : ValueProvider<T, StateElement<T>>(std::move(name)), initial_(std::move(initial)) {}

  std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
    return std::make_unique<StateElement<T>>(*this, container, initial_);
  }
  Override overrideWith(std::function<T(Ref&)> initial) const {
    return {this, [this, initial](ProviderContainer& c) {
              return std::make_unique<StateElement<T>>(*this, c, initial);
            }};
  }

  struct ControllerView {
    using Value = StateController<T>*;
    const StateProvider& provider;
    Value valueOf(ProviderContainer& container) const {
      return &container.elementAs<StateElement<T>>(provider).controller();
    }
  };
  // read(p.notifier()) gives the controller.
  ControllerView notifier() const { return {*this}; }

 private:
  std::function<T(Ref&)> initial_;
};

// ---- NotifierProvider<N> ---------------------------------------------------------------------

template <class S>
class Notifier;

namespace detail {
template <class S>
class NotifierHost {
 public:
  virtual ~NotifierHost() = default;
  virtual void publish(const S& state) = 0;
};
}  // namespace detail

// Holds one immutable record and publishes every new one.
template <class S>
class Notifier {
 public:
  using State = S;
  virtual ~Notifier() = default;

  // The initial record; runs when the provider is first used and again after invalidation.
  virtual S build(Ref& ref) = 0;

  const S& state() const {
    if (!state_) throw StateError("Notifier read before it was built");
    return *state_;
  }
  // False once the provider has been disposed; a disposed notifier publishes nothing.
  bool mounted() const { return host_ != nullptr; }

 protected:
  void setState(S next) {
    state_.emplace(std::move(next));
    if (host_ != nullptr) host_->publish(*state_);
  }
  Ref& ref() {
    if (ref_ == nullptr) throw StateError("Notifier is not mounted");
    return *ref_;
  }

 private:
  template <class N>
  friend class NotifierElement;
  std::optional<S> state_;
  detail::NotifierHost<S>* host_ = nullptr;
  Ref* ref_ = nullptr;
};

template <class N>
class NotifierElement final : public Element<typename N::State>,
                              private detail::NotifierHost<typename N::State> {
 public:
  using S = typename N::State;
  NotifierElement(const ProviderBase& provider, ProviderContainer& container,
                  std::function<std::shared_ptr<N>()> factory)
      : Element<S>(provider, container), factory_(std::move(factory)) {}
  ~NotifierElement() override { unmount(); }

  std::shared_ptr<N> notifier() {
    this->ensureBuilt();
    return notifier_;
  }

 protected:
  void build(Ref& ref) override {
    if (!notifier_) notifier_ = factory_();
    Notifier<S>& base = *notifier_;
    base.ref_ = &ref;
    base.host_ = nullptr;  // the initial record is not a change
    S initial = base.build(ref);
    base.state_.emplace(initial);
    base.host_ = this;
    this->initialise(std::move(initial));
  }
  void unmount() override {
    if (!notifier_) return;
    Notifier<S>& base = *notifier_;
    base.host_ = nullptr;
    base.ref_ = nullptr;
  }

 private:
  void publish(const S& state) override { this->setValue(state); }

  std::function<std::shared_ptr<N>()> factory_;
  std::shared_ptr<N> notifier_;
};

// A provider whose value lives in a notifier object N made by a factory; E is its element.
template <class N, class V, class E>
class ClassProvider : public ValueProvider<V, E> {
 public:
  using Factory = std::function<std::shared_ptr<N>()>;
  explicit ClassProvider(
      std::string name, Factory factory = [] { return std::make_shared<N>(); })
      : ValueProvider<V, E>(std::move(name)), factory_(std::move(factory)) {}

  std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
    return std::make_unique<E>(*this, container, factory_);
  }
  Override overrideWith(Factory factory) const {
    return {this, [this, factory](ProviderContainer& c) {
              return std::make_unique<E>(*this, c, factory);
            }};
  }

  struct NotifierView {
    using Value = std::shared_ptr<N>;
    const ClassProvider& provider;
    Value valueOf(ProviderContainer& container) const {
      return container.elementAs<E>(provider).notifier();
    }
  };
  // read(p.notifier()) gives the notifier, for its operations.
  NotifierView notifier() const { return {*this}; }

 private:
  Factory factory_;
};

template <class N>
using NotifierProvider = ClassProvider<N, typename N::State, NotifierElement<N>>;

// ---- FutureProvider<T> and AsyncNotifierProvider<N> ------------------------------------------

// An element whose value follows an asynchronous build: loading (keeping the previous result),
// then data or error. A result that arrives after the next rebuild began is dropped.
template <class T>
class AsyncElementBase : public Element<AsyncValue<T>> {
 public:
  using Element<AsyncValue<T>>::Element;

  // Publishes a result of the build of generation `generation`, unless a newer build started.
  void settle(std::uint64_t generation, const async::Future<T>& done) {
    if (generation != generation_ || this->isDisposed()) return;
    this->setValue(done.hasError() ? AsyncValue<T>::error(done.error())
                                   : AsyncValue<T>::data(done.get()));
  }

 protected:
  // `keepAlive` (the notifier whose build this is) lives at least until the build has finished.
  void start(async::Future<T> future, std::shared_ptr<void> keepAlive = nullptr) {
    const std::uint64_t generation = ++generation_;
    const auto& previous = this->current();
    this->initialise(previous ? previous->asReloading() : AsyncValue<T>::loading());
    std::weak_ptr<void> alive = this->aliveToken();
    future.then([alive, this, generation, keepAlive](const async::Future<T>& done) {
      if (!alive.expired()) settle(generation, done);
    });
  }
  std::uint64_t generation_ = 0;
};

template <class T>
class FutureElement final : public AsyncElementBase<T> {
 public:
  FutureElement(const ProviderBase& provider, ProviderContainer& container,
                std::function<async::Future<T>(Ref&)> create)
      : AsyncElementBase<T>(provider, container), create_(std::move(create)) {}

 protected:
  void build(Ref& ref) override { this->start(create_(ref)); }

 private:
  std::function<async::Future<T>(Ref&)> create_;
};

template <class T>
class FutureProvider final : public ValueProvider<AsyncValue<T>, FutureElement<T>> {
 public:
  FutureProvider(std::string name, std::function<async::Future<T>(Ref&)> create)
      : ValueProvider<AsyncValue<T>, FutureElement<T>>(std::move(name)),
        create_(std::move(create)) {}

  std::unique_ptr<ElementBase> createElement(ProviderContainer& container) const override {
    return std::make_unique<FutureElement<T>>(*this, container, create_);
  }
  Override overrideWith(std::function<async::Future<T>(Ref&)> create) const {
    return {this, [this, create](ProviderContainer& c) {
              return std::make_unique<FutureElement<T>>(*this, c, create);
            }};
  }

 private:
  std::function<async::Future<T>(Ref&)> create_;
};

// An asynchronous provider with a class: build() gives the value asynchronously. The notifier stays
// alive while a build runs; after a co_await, a build checks mounted() before it uses its Ref.
template <class T>
class AsyncNotifier {
 public:
  using ValueType = T;
  virtual ~AsyncNotifier() = default;
  virtual async::Future<T> build(Ref& ref) = 0;
  bool mounted() const { return ref_ != nullptr; }

 protected:
  Ref& ref() {
    if (ref_ == nullptr) throw StateError("Notifier is not mounted");
    return *ref_;
  }

 private:
  template <class N>
  friend class AsyncNotifierElement;
  Ref* ref_ = nullptr;
};

template <class N>
class AsyncNotifierElement final : public AsyncElementBase<typename N::ValueType> {
 public:
  using T = typename N::ValueType;
  AsyncNotifierElement(const ProviderBase& provider, ProviderContainer& container,
                       std::function<std::shared_ptr<N>()> factory)
      : AsyncElementBase<T>(provider, container), factory_(std::move(factory)) {}
  ~AsyncNotifierElement() override { unmount(); }

  std::shared_ptr<N> notifier() {
    this->ensureBuilt();
    return notifier_;
  }

 protected:
  void build(Ref& ref) override {
    if (!notifier_) notifier_ = factory_();
    static_cast<AsyncNotifier<T>&>(*notifier_).ref_ = &ref;
    this->start(notifier_->build(ref), notifier_);
  }
  void unmount() override {
    if (notifier_) static_cast<AsyncNotifier<T>&>(*notifier_).ref_ = nullptr;
  }

 private:
  std::function<std::shared_ptr<N>()> factory_;
  std::shared_ptr<N> notifier_;
};

template <class N>
using AsyncNotifierProvider =
    ClassProvider<N, AsyncValue<typename N::ValueType>, AsyncNotifierElement<N>>;

// ---- Ref templates ---------------------------------------------------------------------------

template <class P>
typename P::Value Ref::read(const P& provider) {
  return element_.container().read(provider);
}

template <class P>
typename P::Value Ref::watch(const P& provider) {
  ElementBase* self = &element_;
  std::weak_ptr<void> alive = element_.aliveToken();
  element_.dependencies_.push_back(element_.container().listen(
      provider,
      [self, alive](const typename P::Value*, const typename P::Value&) {
        if (!alive.expired()) self->invalidate();
      },
      false));
  return element_.container().read(provider);
}

template <class P, class F>
void Ref::listen(const P& provider, F onChange, bool fireImmediately) {
  element_.dependencies_.push_back(
      element_.container().listen(provider, std::move(onChange), fireImmediately));
}

}  // namespace quillmere::providers
