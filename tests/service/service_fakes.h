// Shared set-up of the service link tests: the fake pipe and service registry, a scripted service
// that answers commands, and an event recorder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/errors.h"
#include "core/json/json.h"
#include "platform/fake_named_pipe_api.h"
#include "platform/fake_service_control.h"
#include "service/pipe_client.h"
#include "service/vpn_service_bridge.h"

namespace quillmere::service::testing {

inline std::string line(const json::Json& object) {
  return json::writeCompact(object) + "\n";
}

inline json::Json goodStatus() {
  return json::Json{{"event", "STATUS"},
                    {"protocol_version", 2},
                    {"security_ready", true},
                    {"state", "DISCONNECTED"},
                    {"protection_active", false}};
}

// The pipe and the registry, and a service script: every command written is decoded and recorded;
// `reply` (when set) gives the lines the service answers it with, delivered as one read.
struct FakeLink {
  std::shared_ptr<platform::FakeNamedPipeApi> pipes =
      std::make_shared<platform::FakeNamedPipeApi>();
  std::shared_ptr<platform::FakeServiceControl> services =
      std::make_shared<platform::FakeServiceControl>();
  std::vector<json::Json> commands;
  std::function<std::string(const json::Json&)> reply;

  FakeLink() {
    pipes->onWrite = [this](platform::FakeNamedPipeApi::Connection& c, const std::string& bytes) {
      std::optional<json::Json> command = json::parse(bytes);
      if (!command) return;
      commands.push_back(*command);
      if (reply) {
        std::string answer = reply(*command);
        if (!answer.empty()) c.incoming.push_back(answer);
      }
    };
  }

  // Answers STATUS with `status` and nothing else.
  void answerStatusWith(json::Json status) {
    reply = [status](const json::Json& c) {
      return c.value("cmd", "") == "STATUS" ? line(status) : std::string();
    };
  }

  std::vector<std::string> commandNames() const {
    std::vector<std::string> names;
    for (const auto& c : commands)
      names.push_back(c.value("cmd", "?"));
    return names;
  }

  std::shared_ptr<PipeClient> makeClient() { return std::make_shared<PipeClient>(pipes, services); }
  std::shared_ptr<VpnServiceBridge> makeBridge() {
    return std::make_shared<VpnServiceBridge>(makeClient(), services);
  }
};

// Records what a stream delivers, as text.
template <class T>
struct Recorder {
  std::vector<T> values;
  std::vector<std::string> errors;
  int done = 0;
  async::Subscription subscription;

  void listen(const async::Stream<T>& stream) {
    subscription =
        stream.listen([this](const T& v) { values.push_back(v); },
                      [this](std::exception_ptr e) { errors.push_back(describeException(e)); },
                      [this] { ++done; });
  }
};

// The failure text of a completed future, or "" when it succeeded.
template <class T>
std::string failureOf(const async::Future<T>& future) {
  return future.hasError() ? describeException(future.error()) : std::string();
}

}  // namespace quillmere::service::testing
