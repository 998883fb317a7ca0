// How a widget follows providers: it listens to each, and every change (however many arrive in one
// turn of the event loop) becomes one call of `onChange` on the next turn. Destroying the bridge
// stops the listening and drops a call not yet made.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "core/providers/provider_container.h"

namespace quillmere::ui::design {

class ProviderBridge {
 public:
  explicit ProviderBridge(std::function<void()> onChange) : onChange_(std::move(onChange)) {}
  ProviderBridge(const ProviderBridge&) = delete;
  ProviderBridge& operator=(const ProviderBridge&) = delete;

  template <class P>
  void watch(providers::ProviderContainer& container, const P& provider) {
    subscriptions_.push_back(container.listen(
        provider, [this](const typename P::Value*, const typename P::Value&) { schedule(); }));
  }

  // Makes the pending call now, if there is one (tests, and a screen that must be current).
  void flush() {
    if (!pending_) return;
    pending_ = false;
    onChange_();
  }

 private:
  void schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { flush(); }, Qt::QueuedConnection);
  }

  std::function<void()> onChange_;
  std::vector<providers::ProviderSubscription> subscriptions_;
  QObject context_;
  bool pending_ = false;
};

}  // namespace quillmere::ui::design
