#include "platform/deferred_http_transport.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quillmere::platform {

void StartGate::open() {
  if (open_) return;
  // Set before the work runs, so whenOpen called from inside it runs at once instead of joining a
  // list already taken.
  open_ = true;
  auto waiting = std::exchange(waiting_, {});
  for (auto& work : waiting)
    work();
}

void StartGate::whenOpen(std::function<void()> work) {
  if (open_) {
    work();
    return;
  }
  waiting_.push_back(std::move(work));
}

struct DeferredHttpTransport::Held {
  HttpRequest request;
  std::shared_ptr<HttpExchangeListener> listener;  // while held
  std::unique_ptr<HttpExchange> inner;             // once sent on the real transport
  std::weak_ptr<HttpExchangeListener> sentTo;      // the listener the real transport was given
  bool aborted = false;
};

class DeferredHttpTransport::HeldExchange final : public HttpExchange {
 public:
  HeldExchange(std::weak_ptr<DeferredHttpTransport> owner, std::shared_ptr<Held> held)
      : owner_(std::move(owner)), held_(std::move(held)) {}
  // Dropping the exchange aborts the request, so the caller must keep it for as long as it wants
  // the answer.
  ~HeldExchange() override { HeldExchange::abort(); }

  void abort() override {
    if (held_->aborted) return;
    held_->aborted = true;
    held_->listener.reset();
    if (auto inner = std::exchange(held_->inner, nullptr)) inner->abort();
    // The exchange may outlive the transport, hence the weak pointer. Once the request has left
    // the queue, forget finds nothing to remove.
    if (auto owner = owner_.lock()) owner->forget(held_.get());
  }

 private:
  std::weak_ptr<DeferredHttpTransport> owner_;
  std::shared_ptr<Held> held_;
};

DeferredHttpTransport::DeferredHttpTransport(std::shared_ptr<StartGate> gate, Factory make)
    : gate_(std::move(gate)), make_(std::move(make)) {}

std::shared_ptr<DeferredHttpTransport> DeferredHttpTransport::create(
    std::shared_ptr<StartGate> gate, Factory make) {
  std::shared_ptr<DeferredHttpTransport> transport(
      new DeferredHttpTransport(std::move(gate), std::move(make)));
  // The gate stores only a weak pointer, so waiting work does not keep the transport alive. With a
  // gate already open, release runs before create returns.
  std::weak_ptr<DeferredHttpTransport> weak = transport;
  transport->gate_->whenOpen([weak] {
    if (auto self = weak.lock()) self->release();
  });
  return transport;
}

DeferredHttpTransport::~DeferredHttpTransport() {
  close();
}

std::unique_ptr<HttpExchange> DeferredHttpTransport::start(
    const HttpRequest& request, std::shared_ptr<HttpExchangeListener> listener) {
  auto held = std::make_shared<Held>();
  auto exchange = std::make_unique<HeldExchange>(weak_from_this(), held);
  if (closed_) {
    held->aborted = true;
    listener->onFailed(TransportFailure::other, "The HTTP transport is closed");
    return exchange;
  }
  held_.push_back(held);
  if (real_ != nullptr) {
    send(*held, request, std::move(listener));
    return exchange;
  }
  held->request = request;
  held->listener = std::move(listener);
  return exchange;
}

void DeferredHttpTransport::send(Held& held, const HttpRequest& request,
                                 std::shared_ptr<HttpExchangeListener> listener) {
  held.sentTo = listener;
  held.inner = real_->start(request, std::move(listener));
}

void DeferredHttpTransport::release() {
  if (closed_ || real_ != nullptr) return;
  real_ = make_();
  // A listener may start or abort other requests from inside the real transport's start.
  const auto held = held_;
  for (const auto& one : held) {
    if (one->aborted || !one->listener) continue;
    send(*one, one->request, std::exchange(one->listener, nullptr));
  }
}

void DeferredHttpTransport::forget(const Held* held) {
  std::erase_if(held_, [held](const std::shared_ptr<Held>& one) { return one.get() == held; });
}

std::size_t DeferredHttpTransport::heldCount() const {
  return static_cast<std::size_t>(std::count_if(
      held_.begin(), held_.end(), [](const std::shared_ptr<Held>& one) { return !one->inner; }));
}

void DeferredHttpTransport::close() {
  if (closed_) return;
  closed_ = true;
  // Requests already sent end too: an answer that came after the end of the run would reach a
  // listener whose event loop is gone.
  auto open = std::exchange(held_, {});
  for (auto& one : open) {
    one->aborted = true;
    std::shared_ptr<HttpExchangeListener> listener = std::exchange(one->listener, nullptr);
    if (auto inner = std::exchange(one->inner, nullptr)) {
      inner->abort();
      listener = one->sentTo.lock();
    }
    if (listener) listener->onFailed(TransportFailure::other, "The HTTP transport was closed");
  }
}

}  // namespace quillmere::platform
