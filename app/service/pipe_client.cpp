/*
 * Opens the service pipe, has its server checked before a byte is written, sends a HELLO line and
 * then starts a polling loop that turns incoming lines into events. The loop runs on without being
 * awaited and reports the end of its link as an event of its own. Callers and loop share the
 * handle, the two flags and generation_. Each disconnect raises generation_, which tells a loop of
 * an earlier link to stop without touching a newer one.
 */
#include "service/pipe_client.h"

#include <chrono>
#include <vector>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "platform/win32_codes.h"
#include "service/readiness_failure.h"
#include "service/service_identity.h"
#include "service/service_protocol.h"

namespace quillmere::service {

namespace {

namespace win32 = platform::win32;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr std::size_t kReadBufferBytes = 65536;

}  // namespace

PipeClient::PipeClient(std::shared_ptr<platform::NamedPipeApi> pipes,
                       std::shared_ptr<platform::ServiceControl> services)
    : pipes_(std::move(pipes)), services_(std::move(services)) {}

PipeClient::~PipeClient() {
  if (handle_ != platform::kInvalidPipeHandle) pipes_->closeHandle(handle_);
}

void PipeClient::closeHandle() {
  if (handle_ != platform::kInvalidPipeHandle) {
    pipes_->closeHandle(handle_);
    handle_ = platform::kInvalidPipeHandle;
  }
}

void PipeClient::publish(json::Json event) {
  if (!eventController_.isClosed()) eventController_.add(std::move(event));
}

async::Future<bool> PipeClient::connect() {
  auto self = shared_from_this();
  if (connected_) co_return true;
  // A failed write leaves connected_ false with the handle still open. Disconnecting closes it and
  // raises generation_, so the loop of that link cannot close the handle opened next.
  if (handle_ != platform::kInvalidPipeHandle) co_await disconnect();

  // The identification level lets the server learn who the client is but not act as the client,
  // which matters because the server has not been checked yet.
  handle_ = pipes_->createFile(
      kPipeName, win32::kGenericRead | win32::kGenericWrite, 0, win32::kOpenExisting,
      win32::kFileAttributeNormal | win32::kSecuritySqosPresent | win32::kSecurityIdentification);
  if (handle_ == platform::kInvalidPipeHandle) {
    const std::uint32_t code = pipes_->lastError();
    log::write("Pipe", "CreateFileW failed code=" + std::to_string(code));
    throw ReadinessException(ReadinessFailure::pipeOpen, code);
  }

  if (!isRegisteredServicePipe(*pipes_, *services_, handle_)) {
    closeHandle();
    throw ReadinessException(ReadinessFailure::serviceIdentity);
  }

  // sendCommand() refuses to write while connected_ is false, so the flag is set before the
  // greeting and taken back if that fails.
  connected_ = true;
  const std::int64_t greeted = generation_;
  try {
    json::Json hello = json::Json::object();
    hello["cmd"] = "HELLO";
    hello["protocol_version"] = kProtocolVersion;
    co_await sendCommand(hello);
  } catch (...) {
    // Not awaited, because C++ allows no co_await inside a handler.
    disconnect();
    throw ReadinessException(ReadinessFailure::helloWrite);
  }

  // A disconnect while the greeting was delivered has closed the link already: the greeting
  // failed, and readiness reports it as such.
  if (generation_ != greeted) throw ReadinessException(ReadinessFailure::helloWrite);
  // The loop tests reading_ on entry and would end at once if it were set later.
  reading_ = true;
  readLoop(generation_, handle_);
  log::write("Pipe", std::string("Connected to ") + kPipeNameText);
  co_return true;
}

async::Future<void> PipeClient::sendCommand(const json::Json& command) {
  if (!connected_) throw StateError("VPN service pipe is disconnected");
  std::string line = json::writeCompact(command);
  line.push_back('\n');
  bool delivered = false;
  try {
    if (line.size() <= UINT32_MAX) {
      std::vector<char> buffer(line.begin(), line.end());
      std::uint32_t written = 0;
      const auto length = static_cast<std::uint32_t>(buffer.size());
      delivered = pipes_->writeFile(handle_, buffer.data(), length, &written) && written == length;
    }
  } catch (...) {
    delivered = false;
  }
  // The handle stays open here. The read loop finds connected_ false, closes it and publishes
  // DISCONNECTED; during the greeting no loop runs yet and connect() does the closing.
  if (!delivered) {
    connected_ = false;
    throw StateError("VPN command delivery failed");
  }
  co_return;
}

async::Future<void> PipeClient::disconnect() {
  // A loop started with generation 0 that wakes from its delay after this finds 1, and ends
  // without publishing anything or closing a handle.
  ++generation_;
  reading_ = false;
  connected_ = false;
  closeHandle();
  log::write("Pipe", "Disconnected");
  co_return;
}

void PipeClient::dispose() {
  disconnect();
  eventController_.close();
}

async::Future<void> PipeClient::readLoop(std::int64_t generation, platform::PipeHandle handle) {
  auto self = shared_from_this();
  std::vector<char> buffer(kReadBufferBytes);
  LineDecoder decoder;

  while (reading_ && connected_ && generation_ == generation) {
    std::uint32_t available = 0;
    // Looking first means a read is issued only when bytes are waiting, so an empty pipe does not
    // block the event loop.
    if (!pipes_->peekNamedPipe(handle, &available)) {
      log::write("Pipe", "PeekNamedPipe failed code=" + std::to_string(pipes_->lastError()));
      break;
    }
    if (available == 0) {
      co_await async::delay(kPollInterval);
      continue;
    }
    std::uint32_t bytesRead = 0;
    pipes_->readFile(handle, buffer.data(), kReadChunkBytes, &bytesRead);
    // The byte count decides, not the result of the call: a broken pipe ends the loop, any other
    // empty read is tried again after the pause.
    if (bytesRead == 0) {
      if (pipes_->lastError() == win32::kErrorBrokenPipe) break;
      co_await async::delay(kPollInterval);
      continue;
    }
    const std::size_t count = bytesRead < kReadChunkBytes ? bytesRead : kReadChunkBytes;
    const bool withinLimit =
        decoder.feedLines(std::string_view(buffer.data(), count), [this](json::Json* object) {
          if (object == nullptr) {
            log::write("Pipe", "Invalid service response");
            return;
          }
          log::write("Pipe", "event: " + eventKindForLog(*object));
          publish(std::move(*object));
        });
    if (!withinLimit) break;
    // Lets timers run between reads even while the service keeps writing.
    co_await async::delay(async::Duration(0));
  }

  if (generation_ == generation) {
    closeHandle();
    reading_ = false;
    connected_ = false;
    // The reason marks the event as made here, so that a listener can tell a lost link from a
    // disconnect reported by the service.
    publish(json::Json{{"event", "DISCONNECTED"}, {"reason", "pipe_closed"}});
    log::write("Pipe", "Read loop exited");
  }
}

}  // namespace quillmere::service
