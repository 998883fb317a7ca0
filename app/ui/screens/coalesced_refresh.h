// Runs a screen's refresh once per event-loop turn however many watched providers changed in it:
// a request posts one task on the application's loop; requests before it runs are folded into it.
// A refresh requested by an object that is gone by then does nothing.
#pragma once

#include <functional>
#include <memory>

#include "core/async/event_loop.h"

namespace quillmere::ui {

class CoalescedRefresh {
 public:
  explicit CoalescedRefresh(std::function<void()> refresh)
      : state_(std::make_shared<State>(State{std::move(refresh), false})) {}
  ~CoalescedRefresh() { state_->refresh = nullptr; }
  CoalescedRefresh(const CoalescedRefresh&) = delete;
  CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

  void request() {
    if (state_->pending) return;
    state_->pending = true;
    async::EventLoop::current().postMicrotask([state = state_] {
      state->pending = false;
      if (state->refresh) state->refresh();
    });
  }

 private:
  struct State {
    std::function<void()> refresh;
    bool pending;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quillmere::ui
