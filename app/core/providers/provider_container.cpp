/*
 * Runs the life cycle of provider elements. The container creates an element on first use, and the
 * element builds its value when first read. Invalidation runs the disposers and drops the
 * dependencies before a new build. Disposal goes from newest to oldest, and the alive token tells
 * outstanding callbacks that an element is gone.
 */
#include "core/providers/provider_container.h"

namespace quillmere::providers {

ElementBase::ElementBase(const ProviderBase& provider, ProviderContainer& container)
    : provider_(provider),
      container_(container),
      alive_(std::make_shared<int>(0)),
      ref_(std::make_unique<Ref>(*this)) {}

ElementBase::~ElementBase() = default;

void ElementBase::ensureBuilt() {
  if (disposed_) throw StateError("Provider " + provider_.name() + " was disposed");
  if (built_) return;
  // Still building here means the build function read its own provider, directly or through
  // others.
  if (building_) throw StateError("Provider " + provider_.name() + " depends on itself");
  rebuild(false);
}

void ElementBase::rebuild(bool notify) {
  building_ = true;
  try {
    build(*ref_);
  } catch (...) {
    // `built_` stays false, so the next read tries the build again.
    building_ = false;
    throw;
  }
  building_ = false;
  built_ = true;
  if (notify) publishRebuild();
}

void ElementBase::invalidate() {
  if (disposed_ || !built_ || building_) return;
  saveForRebuild();
  runDisposers();
  built_ = false;
  if (hasListeners()) rebuild(true);
}

void ElementBase::runDisposers() {
  std::vector<std::function<void()>> disposers;
  // Swapped out first, so a callback that registers another disposer does not change the vector
  // being walked.
  disposers.swap(disposers_);
  for (auto& disposer : disposers)
    disposer();
  std::vector<ProviderSubscription> dependencies;
  dependencies.swap(dependencies_);
  dependencies.clear();
}

void ElementBase::dispose() {
  if (disposed_) return;
  // Set before the callbacks run, so a nested dispose() returns at once and values published
  // meanwhile are ignored.
  disposed_ = true;
  if (built_) runDisposers();
  dependencies_.clear();
  clearListeners();
  unmount();
  // Expires the weak tokens, after which subscriptions and pending futures no longer touch this
  // element.
  alive_.reset();
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
  for (auto& entry : overrides)
    overrides_[entry.provider] = std::move(entry.createElement);
}

ProviderContainer::~ProviderContainer() {
  dispose();
  while (!order_.empty()) {
    ElementBase* last = order_.back();
    order_.pop_back();
    elements_.erase(&last->provider());
  }
}

ElementBase& ProviderContainer::element(const ProviderBase& provider) {
  auto found = elements_.find(&provider);
  if (found != elements_.end()) return *found->second;
  // Elements that already exist are still returned after disposal; only new ones are refused.
  if (disposed_) throw StateError("The provider container was disposed");
  auto override = overrides_.find(&provider);
  std::unique_ptr<ElementBase> created =
      override != overrides_.end() ? override->second(*this) : provider.createElement(*this);
  ElementBase& element = *created;
  // The map owns elements through pointers, so references to them survive a rehash.
  elements_.emplace(&provider, std::move(created));
  order_.push_back(&element);
  return element;
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
  auto found = elements_.find(&provider);
  if (found != elements_.end()) found->second->invalidate();
}

void ProviderContainer::dispose() {
  if (disposed_) return;
  // Set before the loop so that no disposer can create an element and grow `order_` under the
  // iterator.
  disposed_ = true;
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    (*it)->dispose();
}

}  // namespace quillmere::providers
