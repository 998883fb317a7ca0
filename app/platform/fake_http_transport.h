// In-memory HttpTransport for tests. Every request becomes an exchange that the test (or a handler
// it installs) drives step by step: connect, sent, head, data, finish, or a failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/async/timer.h"
#include "core/errors.h"
#include "platform/http_transport.h"

namespace quillmere::platform {

class FakeHttpTransport final : public HttpTransport {
 public:
  class Exchange {
   public:
    Exchange(HttpRequest request, std::shared_ptr<HttpExchangeListener> listener)
        : request_(std::move(request)), listener_(std::move(listener)) {}

    const HttpRequest& request() const { return request_; }
    bool aborted() const { return aborted_; }
    bool open() const { return listener_ != nullptr; }

    void connect() {
      if (listener_) listener_->onConnected();
    }
    void sent() {
      if (listener_) listener_->onRequestSent();
    }
    void head(int status, HttpHeaders headers = {}) {
      if (listener_) listener_->onHead({status, std::move(headers)});
    }
    void data(std::string chunk) {
      if (listener_) listener_->onData(std::move(chunk));
    }
    void finish() {
      if (auto l = std::exchange(listener_, nullptr)) l->onFinished();
    }
    void fail(TransportFailure failure, std::string message) {
      if (auto l = std::exchange(listener_, nullptr)) l->onFailed(failure, std::move(message));
    }
    // The whole exchange at once: connected, sent, head, body, finished.
    void reply(int status, HttpHeaders headers = {}, std::string body = {}) {
      connect();
      sent();
      head(status, std::move(headers));
      if (!body.empty()) data(std::move(body));
      finish();
    }
    // The same after `after` of loop time.
    void replyAfter(async::Duration after, int status, HttpHeaders headers = {},
                    std::string body = {}) {
      pending_ = async::Timer::once(
          after, [this, status, headers = std::move(headers), body = std::move(body)]() mutable {
            reply(status, std::move(headers), std::move(body));
          });
    }
    void abort() {
      aborted_ = true;
      listener_ = nullptr;
      pending_.cancel();
    }

   private:
    HttpRequest request_;
    std::shared_ptr<HttpExchangeListener> listener_;
    async::Timer pending_;
    bool aborted_ = false;
  };

  // Runs for each new exchange, from a microtask after the request was started. Without one, the
  // exchange waits for the test.
  using Handler = std::function<void(const std::shared_ptr<Exchange>&)>;
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  std::unique_ptr<HttpExchange> start(const HttpRequest& request,
                                      std::shared_ptr<HttpExchangeListener> listener) override {
    auto exchange = std::make_shared<Exchange>(request, std::move(listener));
    exchanges_.push_back(exchange);
    if (handler_) {
      async::EventLoop::current().postMicrotask([handler = handler_, exchange]() {
        if (exchange->open()) handler(exchange);
      });
    }
    return std::make_unique<Handle>(exchange);
  }

  const std::vector<std::shared_ptr<Exchange>>& exchanges() const { return exchanges_; }
  // The newest exchange; StateError when there is none.
  std::shared_ptr<Exchange> last() const {
    if (exchanges_.empty()) throw StateError("No exchange was started");
    return exchanges_.back();
  }
  // The newest exchange; StateError when there is none.
  Exchange& latest() const {
    if (exchanges_.empty() || !exchanges_.back()) throw StateError("No exchange was started");
    return *exchanges_.back();
  }
  std::size_t count(std::string_view method, std::string_view urlPart) const {
    std::size_t n = 0;
    for (const auto& e : exchanges_) {
      if (e->request().method == method && e->request().url.find(urlPart) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  class Handle final : public HttpExchange {
   public:
    explicit Handle(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    void abort() override { exchange_->abort(); }

   private:
    std::shared_ptr<Exchange> exchange_;
  };

  Handler handler_;
  std::vector<std::shared_ptr<Exchange>> exchanges_;
};

}  // namespace quillmere::platform
