/*
 * Turns the one-way pipe and its event stream into commands with replies. Each command goes
 * through deliver(), which bounds the write in time; status and disconnect requests also listen
 * for the event that answers them. They subscribe before sending, since events are not replayed
 * and a quick answer would be lost. ensureConnected() joins the steps: service query, pipe, then a
 * status whose version and security flag must fit. Failures of the link mostly surface as
 * ReadinessException, so callers can tell the stage that failed.
 */
#include "service/vpn_service_bridge.h"

#include <chrono>

#include "core/async/timer.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "service/readiness_failure.h"
#include "service/service_protocol.h"
#include "service/vpn_commands.h"

namespace quillmere::service {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kDeliveryTimeout = seconds(5);
constexpr auto kStatusTimeout = seconds(10);
constexpr auto kDisconnectTimeout = seconds(70);
constexpr auto kServiceQueryTimeout = seconds(3);
constexpr int kConnectAttempts = 3;
// Multiplied by the attempt number: 400 ms after the first failure and 800 ms after the second;
// the third throws without a pause.
constexpr auto kAttemptPause = milliseconds(400);

std::string eventKind(const json::Json& event) {
  return json::readText(event, "event").valueOr({});
}

json::Json command(const char* name) {
  json::Json object = json::Json::object();
  object["cmd"] = name;
  return object;
}

// A wait for a reply on the event stream. Its completer belongs to the loop, through the deadline
// that fails it; the stream's handlers reach it weakly and the waiting coroutine holds only its
// future. So nothing the coroutine owns keeps the coroutine itself alive: the end of the stream
// (disposal) or of the loop releases it with everything it holds.
template <class T>
class ReplyWait {
 public:
  // The members are initialised in the order of their declaration, so owned_ must stay first: the
  // other two are taken from it.
  ReplyWait()
      : owned_(std::make_shared<async::Completer<T>>()),
        completer_(owned_),
        future_(owned_->future()) {}
  ReplyWait(const ReplyWait&) = delete;
  ReplyWait& operator=(const ReplyWait&) = delete;
  ~ReplyWait() {
    // The token is also empty when no deadline was ever set, so loop_ is not touched while it is
    // null or after its loop has gone.
    if (!loopAlive_.expired()) loop_->cancel(deadline_);
  }

  // For the handlers.
  std::weak_ptr<async::Completer<T>> completer() const { return completer_; }
  // Hands the completer to the loop: `expire` runs on it after `after` unless the wait has ended.
  void expireAfter(async::Duration after, std::function<void(const async::Completer<T>&)> expire) {
    async::EventLoop& loop = async::EventLoop::current();
    loop_ = &loop;
    loopAlive_ = loop.lifeToken();
    // From here the timer holds the completer and owned_ is empty, so this may be called once per
    // wait. Until then the wait itself owns it, and a reply that comes before the deadline is set
    // still finds it.
    deadline_ = loop.schedule(
        after, [owned = std::move(owned_), expire = std::move(expire)] { expire(*owned); });
  }
  const async::Future<T>& future() const { return future_; }

 private:
  std::shared_ptr<async::Completer<T>> owned_;  // until the deadline takes it
  std::weak_ptr<async::Completer<T>> completer_;
  async::Future<T> future_;
  async::EventLoop* loop_ = nullptr;
  std::weak_ptr<void> loopAlive_;
  async::TimerId deadline_ = 0;
};

}  // namespace

VpnServiceBridge::VpnServiceBridge(std::shared_ptr<PipeClient> pipe,
                                   std::shared_ptr<platform::ServiceControl> services,
                                   ServiceRunning serviceRunning)
    : pipe_(std::move(pipe)),
      services_(std::move(services)),
      serviceRunning_(std::move(serviceRunning)) {}

async::Future<bool> VpnServiceBridge::isServiceRunning() {
  auto self = shared_from_this();
  if (serviceRunning_) co_return co_await serviceRunning_();
  bool running = false;
  try {
    running =
        co_await async::withTimeout(services_->queryRunning(kServiceName), kServiceQueryTimeout);
  } catch (...) {
    // A time-out and a failed query end alike, and the pipe is not tried.
    throw ReadinessException(ReadinessFailure::serviceQuery);
  }
  co_return running;
}

async::Future<bool> VpnServiceBridge::ensureConnected() {
  auto self = shared_from_this();
  if (!co_await isServiceRunning()) {
    log::write("Bridge", "Service not running — skipping pipe connect");
    throw ReadinessException(ReadinessFailure::serviceQuery);
  }
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    bool retry = false;
    try {
      co_await pipe_->connect();
    } catch (const ReadinessException& e) {
      // Only a pipe that would not open is worth another try, as the service may still be creating
      // it. A failed identity check or greeting goes straight to the caller.
      if (e.failure() != ReadinessFailure::pipeOpen || attempt == kConnectAttempts) throw;
      retry = true;
    }
    if (!retry) {
      // The failure is kept and thrown again below because the disconnect must be awaited, which a
      // handler does not allow.
      std::exception_ptr failure;
      try {
        // Asked even when connect() found the link already up, so every successful return rests on
        // a fresh status.
        const json::Json status = co_await requestStatus();
        if (json::readInteger(status, "protocol_version").value != kProtocolVersion) {
          throw ReadinessException(ReadinessFailure::protocolVersion);
        }
        if (json::readBoolean(status, "security_ready").value != true) {
          throw ReadinessException(ReadinessFailure::securityNotReady);
        }
        co_return true;
      } catch (...) {
        failure = std::current_exception();
      }
      // A link that failed its check is not kept: the next call opens a new handle and checks the
      // server again.
      co_await pipe_->disconnect();
      std::rethrow_exception(failure);
    }
    log::write("Bridge", "Pipe connect attempt " + std::to_string(attempt) + "/" +
                             std::to_string(kConnectAttempts) + " failed");
    co_await async::delay(kAttemptPause * attempt);
  }
  throw ReadinessException(ReadinessFailure::pipeOpen);  // not reached: the last attempt throws
}

// The command is taken by value because sendCommand() only gets a reference, and this coroutine
// keeps the object alive during the write.
async::Future<void> VpnServiceBridge::deliver(json::Json command) {
  auto self = shared_from_this();
  try {
    co_await async::withTimeout(pipe_->sendCommand(command), kDeliveryTimeout);
  } catch (...) {
    // A delivery time-out also becomes a StateError, so awaitStatus() reports it as statusClosed
    // and keeps statusTimeout for a missing reply.
    throw StateError("VPN service command delivery failed");
  }
}

template <class Reply>
async::Future<Reply> VpnServiceBridge::awaitStatus(std::function<Reply(const json::Json&)> read) {
  auto self = shared_from_this();
  if (!pipe_->isConnected()) throw ReadinessException(ReadinessFailure::statusClosed);

  // None: the link closed first.
  ReplyWait<std::optional<Reply>> reply;
  const auto answer = [completer = reply.completer()](std::optional<Reply> value) {
    // Once the wait is over the completer is gone, and a late event does nothing.
    if (auto c = completer.lock()) c->complete(std::move(value));
  };
  async::Subscription subscription = events().listen(
      [answer, read = std::move(read)](const json::Json& event) {
        const json::Json* kind = json::member(event, "event");
        if (kind == nullptr || !kind->is_string()) return;
        const std::string& name = kind->get_ref<const std::string&>();
        if (name == "STATUS") {
          // The event is read inside the handler, so the waiting coroutine receives the finished
          // value and not the event.
          answer(read(event));
        } else if (name == "DISCONNECTED") {
          answer(std::nullopt);
        }
      },
      [answer](std::exception_ptr) { answer(std::nullopt); }, [answer] { answer(std::nullopt); });

  try {
    co_await deliver(command("STATUS"));
    // The status time-out runs from the moment the command is delivered.
    reply.expireAfter(kStatusTimeout, [](const async::Completer<std::optional<Reply>>& c) {
      c.completeError(TimeoutError("No STATUS reply"));
    });
    std::optional<Reply> status = co_await reply.future();
    if (!status) throw ReadinessException(ReadinessFailure::statusClosed);
    co_return std::move(*status);
  } catch (const TimeoutError&) {
    // Only the reply deadline arrives here as a TimeoutError. The ReadinessException thrown above
    // for a closed link must pass unchanged, hence its own handler before the general one.
    throw ReadinessException(ReadinessFailure::statusTimeout);
  } catch (const ReadinessException&) {
    throw;
  } catch (...) {
    throw ReadinessException(ReadinessFailure::statusClosed);
  }
}

async::Future<json::Json> VpnServiceBridge::requestStatus() {
  // Hands back the whole event, because ensureConnected() checks its raw fields.
  return awaitStatus<json::Json>([](const json::Json& event) { return event; });
}

async::Future<DecodedDesktopVpnEvent> VpnServiceBridge::requestStatus(StatusDecoder decode) {
  return awaitStatus<DecodedDesktopVpnEvent>(std::move(decode));
}

async::Future<void> VpnServiceBridge::sendConnect(DesktopVpnConnectRequest request) {
  auto self = shared_from_this();
  // Built outside deliver(), so a FormatError for a bad selection reaches the caller as it is and
  // not as a delivery failure.
  json::Json connect = VpnCommands::connect(request);
  co_await deliver(std::move(connect));
}

async::Future<void> VpnServiceBridge::sendDisconnect() {
  auto self = shared_from_this();
  if (!pipe_->isConnected()) {
    // A lost link is opened again first, so that the service can still be told to disconnect.
    if (!co_await ensureConnected()) throw ReadinessException(ReadinessFailure::statusClosed);
  }

  // The deadline runs from before the command is sent.
  ReplyWait<void> confirmation;
  const auto fail = [completer = confirmation.completer()] {
    if (auto c = completer.lock())
      c->completeError(ReadinessException(ReadinessFailure::statusClosed));
  };
  const auto confirm = [completer = confirmation.completer()] {
    if (auto c = completer.lock()) c->complete();
  };
  async::Subscription subscription = events().listen(
      [fail, confirm](const json::Json& event) {
        const std::string kind = eventKind(event);
        if (kind == "DISCONNECTED") {
          // This reason comes from the pipe client when the link breaks. It does not show that the
          // service has disconnected, so the wait fails.
          if (json::readText(event, "reason").value == std::optional<std::string>("pipe_closed")) {
            fail();
          } else {
            confirm();
          }
        } else if (kind == "ERROR") {
          fail();
        }
      },
      [fail](std::exception_ptr) { fail(); }, fail);
  // Set before the delivery, unlike the status deadline: a write that takes 4 seconds leaves 66
  // for the confirmation.
  confirmation.expireAfter(kDisconnectTimeout, [](const async::Completer<void>& c) {
    c.completeError(ReadinessException(ReadinessFailure::statusClosed));
  });

  co_await deliver(command("DISCONNECT"));
  co_await confirmation.future();
  // Reached only after the confirmation, not right after the write.
  log::write("Bridge", "DISCONNECT sent");
}

async::Future<void> VpnServiceBridge::sendSessionTimeout(std::string sessionEpoch) {
  auto self = shared_from_this();
  if (!pipe_->isConnected()) throw ReadinessException(ReadinessFailure::statusClosed);
  // Checked before the command is built, so a malformed epoch never reaches the pipe. No reply is
  // awaited afterwards.
  if (!VpnCommands::isSessionEpoch(sessionEpoch)) throw ArgumentError("Invalid session epoch");
  json::Json timeout = command("SESSION_TIMEOUT");
  timeout["session_epoch"] = sessionEpoch;
  co_await deliver(std::move(timeout));
}

void VpnServiceBridge::dispose() {
  // Ending the event stream also ends open waits: a status or disconnect still pending fails with
  // statusClosed.
  pipe_->dispose();
}

}  // namespace quillmere::service
