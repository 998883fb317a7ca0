// The application's one connection to the service pipe: opens it, has the server's identity proved,
// greets the service, writes command lines and publishes every event object it reads.
#pragma once

#include <cstdint>
#include <memory>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/json/json.h"
#include "platform/named_pipe_api.h"
#include "platform/service_control.h"

namespace quillmere::service {

class PipeClient : public std::enable_shared_from_this<PipeClient> {
 public:
  // Lives in a shared_ptr: the read loop keeps it alive while it runs.
  PipeClient(std::shared_ptr<platform::NamedPipeApi> pipes,
             std::shared_ptr<platform::ServiceControl> services);
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Decoded event objects; asynchronous delivery, in arrival order, no replay.
  async::Stream<json::Json> events() const { return eventController_.stream(); }

  // Yields true once connected; fails with ReadinessException (pipeOpen, serviceIdentity,
  // helloWrite). A connected client yields true at once and writes nothing.
  async::Future<bool> connect();
  // Writes one compact JSON line. StateError "VPN service pipe is disconnected" when not connected,
  // "VPN command delivery failed" when the write fails or is short (the link then ends).
  async::Future<void> sendCommand(const json::Json& command);
  // Closes the handle; publishes nothing, the running read loop stops silently.
  async::Future<void> disconnect();
  // Disconnects and ends every subscription to events().
  void dispose();

  bool isConnected() const { return connected_; }
  bool isReading() const { return reading_; }
  platform::PipeHandle handle() const { return handle_; }
  std::int64_t generation() const { return generation_; }

 private:
  void closeHandle();
  void publish(json::Json event);
  async::Future<void> readLoop(std::int64_t generation, platform::PipeHandle handle);

  std::shared_ptr<platform::NamedPipeApi> pipes_;
  std::shared_ptr<platform::ServiceControl> services_;
  async::StreamController<json::Json> eventController_;
  platform::PipeHandle handle_ = platform::kInvalidPipeHandle;
  bool connected_ = false;
  bool reading_ = false;
  std::int64_t generation_ = 0;
};

}  // namespace quillmere::service
