// An HTTP transport made only when the program is ready for it. Until its start gate opens, the
// requests it is given are held (their time-outs already run in the client above); when the gate
// opens, the real transport is made and the held requests go out in the order they came. The
// window program opens the gate after its first frame, so making the real transport (which loads
// the TLS backend) never delays that frame.
//
// close() ends every request not yet ended with a failure, held or sent: a program that ends
// leaves nothing waiting and nothing alive.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/http_transport.h"

namespace quillmere::platform {

// Work that waits for one moment of the run (the first frame). Opening is permanent.
class StartGate {
 public:
  explicit StartGate(bool opened) : open_(opened) {}
  bool isOpen() const { return open_; }
  // Runs the waiting work in the order it came.
  void open();
  // Runs `work` at once when open, else when the gate opens.
  void whenOpen(std::function<void()> work);

 private:
  bool open_;
  std::vector<std::function<void()>> waiting_;
};

class DeferredHttpTransport final : public HttpTransport,
                                    public std::enable_shared_from_this<DeferredHttpTransport> {
 public:
  using Factory = std::function<std::shared_ptr<HttpTransport>()>;

  static std::shared_ptr<DeferredHttpTransport> create(std::shared_ptr<StartGate> gate,
                                                       Factory make);
  ~DeferredHttpTransport() override;

  std::unique_ptr<HttpExchange> start(const HttpRequest& request,
                                      std::shared_ptr<HttpExchangeListener> listener) override;

  // Fails the held requests and those still open on the real transport; later requests fail at
  // once and the gate no longer makes the real transport.
  void close();
  bool hasTransport() const { return real_ != nullptr; }
  // The requests waiting for the gate.
  std::size_t heldCount() const;

 private:
  struct Held;
  class HeldExchange;
  DeferredHttpTransport(std::shared_ptr<StartGate> gate, Factory make);
  void release();
  void send(Held& held, const HttpRequest& request, std::shared_ptr<HttpExchangeListener> listener);
  void forget(const Held* held);

  std::shared_ptr<StartGate> gate_;
  Factory make_;
  std::shared_ptr<HttpTransport> real_;
  // Every request not yet ended: held until the gate opens, then sent.
  std::vector<std::shared_ptr<Held>> held_;
  bool closed_ = false;
};

}  // namespace quillmere::platform
