// What the command-line client's tests add to the controller's fakes: a loaded catalog and
// scripted input lines.
#pragma once

#include <deque>
#include <sstream>

#include "catalog/servers_notifier.h"
#include "cli/cli.h"
#include "connection_fakes.h"

namespace quillmere::connection::testing {

// A catalog that has loaded `servers`; only its state is read.
class LoadedServers final : public catalog::ServersNotifier {
 public:
  explicit LoadedServers(std::vector<ServerModel> servers) : servers_(std::move(servers)) {}
  catalog::ServersState build(providers::Ref&) override {
    catalog::ServersState state;
    state.servers = servers_;
    state.isLoading = false;
    state.snapshotValid = !servers_.empty();
    state.totalServers = static_cast<std::int64_t>(servers_.size());
    return state;
  }

 private:
  std::vector<ServerModel> servers_;
};

// Lines given by the test; the end of the input after the last.
class ScriptedInput final : public cli::LineInput {
 public:
  explicit ScriptedInput(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
  async::Future<std::optional<std::string>> nextLine() override {
    if (lines_.empty()) return async::Future<std::optional<std::string>>::value(std::nullopt);
    std::string line = lines_.front();
    lines_.pop_front();
    return async::Future<std::optional<std::string>>::value(line);
  }

 private:
  std::deque<std::string> lines_;
};

}  // namespace quillmere::connection::testing
