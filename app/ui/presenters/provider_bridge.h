// How a view follows providers, the one way every screen does: it watches each provider through the
// bridge, and every change (however many arrive before it runs) becomes one call of `onChange`,
// posted as one task on the application's event loop, so a view refreshes at most once per turn of
// the loop. Destroying the bridge stops the watching and drops a call not yet made.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"

namespace quillmere::ui::design {

class ProviderBridge {
 public:
  explicit ProviderBridge(std::function<void()> onChange)
      : state_(std::make_shared<State>(State{std::move(onChange), false})) {}
  ~ProviderBridge() {
    subscriptions_.clear();
    state_->onChange = nullptr;
  }
  ProviderBridge(const ProviderBridge&) = delete;
  ProviderBridge& operator=(const ProviderBridge&) = delete;

  // Watches a provider (or a selection of one) for as long as the bridge lives.
  template <class P>
  void watch(providers::ProviderContainer& container, const P& provider) {
    subscriptions_.push_back(container.listen(
        provider, [this](const typename P::Value*, const typename P::Value&) { request(); }));
  }

  // Asks for one call on the loop's next task, folded into one already asked for.
  void request() {
    if (state_->pending) return;
    state_->pending = true;
    async::EventLoop::current().postMicrotask([state = state_] {
      if (!state->pending) return;  // made early by flush()
      state->pending = false;
      if (state->onChange) state->onChange();
    });
  }

  // Makes the pending call now, if there is one (tests, and a view that must be current).
  void flush() {
    if (!state_->pending) return;
    state_->pending = false;
    state_->onChange();
  }

 private:
  struct State {
    std::function<void()> onChange;
    bool pending;
  };
  std::shared_ptr<State> state_;
  std::vector<providers::ProviderSubscription> subscriptions_;
};

}  // namespace quillmere::ui::design
