/*
 * Plays the service's side of a line-based JSON protocol without a real tunnel, as scripted by
 * options from the command line or a scenario file. Bytes given to receive() are cut into lines,
 * and handle() changes the one tunnel state shared by all connections, queues timed outputs and
 * schedules later steps. tick() carries out the steps that have come due, and due() hands over the
 * outputs to write. Nothing here sleeps or touches a socket: the caller passes in the time, must
 * keep calling tick() and due(), and can use nextDue() to decide how long to wait. Control
 * commands change the same state from outside the protocol.
 */
#include "simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/json/json.h"
#include "core/text/text.h"

namespace quillmere::simulator {

namespace {

using json::Json;

// The newline ends the event for the client. The split-line and blank-lines faults rely on it
// being the last character.
std::string lineOf(const Json& object) {
  return json::writeCompact(object) + "\n";
}

// Leaves *out as it was when the word is not recognised, so the default survives.
bool parseBool(const std::string& value, bool* out) {
  if (value == "true" || value == "1" || value == "yes") {
    *out = true;
  } else if (value == "false" || value == "0" || value == "no") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// stoi stops at the first non-digit, so the length check is what refuses "12x". It throws on text
// without a number and on overflow, and both become false.
bool parseInt(const std::string& value, int* out) {
  try {
    std::size_t used = 0;
    const int parsed = std::stoi(value, &used);
    if (used != value.size()) return false;
    *out = parsed;
    return true;
  } catch (...) {
    return false;
  }
}

// Declared ahead because readScenario() calls it for each line.
bool apply(Options& o, const std::string& name, const std::string& value, std::string* error);

// Applies a file of options, one a line, as if given at this point of the command line, so later
// arguments override it. Blank lines and lines starting with # are skipped.
bool readScenario(Options& o, const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read scenario " + path;
    return false;
  }
  std::string lineText;
  while (std::getline(in, lineText)) {
    std::string trimmed = text::trim(lineText);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (trimmed.rfind("--", 0) == 0) trimmed.erase(0, 2);
    // Accepts "name value", "name=value" and spaces around the sign. In "connect-delay-ms = 200"
    // the name ends at the first space, the rest trims to "= 200", and dropping the sign leaves
    // "200".
    const std::size_t split = trimmed.find_first_of("= \t");
    const std::string name = trimmed.substr(0, split);
    std::string value = split == std::string::npos ? std::string() : trimmed.substr(split);
    value = text::trim(value);
    if (!value.empty() && value[0] == '=') value = text::trim(value.substr(1));
    // A bare name means true, which suits the switches. "name=" is different: its value is empty.
    if (split == std::string::npos) value = "true";
    if (name == "scenario") {
      *error = "scenarios do not nest";
      return false;
    }
    if (!apply(o, name, value, error)) return false;
  }
  return true;
}

// Checks and stores one option. Some branches store the value even when it is bad, so a caller
// must discard the options when this returns false, as parse() does.
bool apply(Options& o, const std::string& name, const std::string& value, std::string* error) {
  bool ok = true;
  int number = 0;
  if (name == "dir") {
    o.dir = value;
  } else if (name == "pipe") {
    o.pipe = value;
  } else if (name == "record") {
    o.record = value;
  } else if (name == "pid-file") {
    ok = value == "write" || value == "none" || value == "stale";
    o.pidFile = value;
  } else if (name == "run-as-uid") {
    ok = parseInt(value, &number) && number >= 0;
    o.runAsUid = static_cast<std::uint32_t>(number);
  } else if (name == "service") {
    ok = parseBool(value, &o.service);
  } else if (name == "protocol-version") {
    ok = parseInt(value, &o.protocolVersion);
  } else if (name == "security-ready") {
    ok = parseBool(value, &o.securityReady);
  } else if (name == "connect-result") {
    // "error-protection" fails like "error", but tick() then reports the protection as active.
    ok = value == "connected" || value == "error" || value == "error-protection" ||
         value == "disconnected";
    o.connectResult = value;
  } else if (name == "error-message") {
    o.errorMessage = value;
  } else if (name == "connect-delay-ms") {
    ok = parseInt(value, &o.connectDelayMs) && o.connectDelayMs >= 0;
  } else if (name == "exit-ip") {
    o.exitIp = value;
  } else if (name == "drop-after-s") {
    ok = parseInt(value, &o.dropAfterS) && o.dropAfterS >= 0;
  } else if (name == "disconnect-result") {
    ok = value == "confirmed" || value == "error" || value == "none" || value == "close";
    o.disconnectResult = value;
  } else if (name == "status-reply") {
    ok = value == "answer" || value == "none";
    o.statusReply = value;
  } else if (name == "fault") {
    // Each name needs its branch in handle(). One listed only here would be accepted, and the
    // STATUS it triggers would get no reply.
    static const std::vector<std::string> faults = {
        "two-in-one", "split-line",     "blank-lines", "garbage",       "wrong-types",
        "overlong",   "close-mid-line", "close",       "shutdown-read", "stall"};
    ok = std::find(faults.begin(), faults.end(), value) != faults.end();
    o.fault = value;
  } else if (name == "fault-on-status") {
    // Counts from 1: with 2, a connection's first STATUS is answered normally and its second gets
    // the fault.
    ok = parseInt(value, &o.faultOnStatus) && o.faultOnStatus >= 1;
  } else if (name == "exit-after-s") {
    ok = parseInt(value, &o.exitAfterS) && o.exitAfterS >= 0;
  } else if (name == "control") {
    ok = value == "none" || value == "stdin";
    o.control = value;
  } else {
    *error = "unknown option --" + name;
    return false;
  }
  if (!ok) *error = "bad value for --" + name + ": " + value;
  return ok;
}

}  // namespace

// Reads "--name=value" and "--name value" from left to right, the last one winning. Gives no
// options at all after the first error.
std::optional<Options> Options::parse(const std::vector<std::string>& args, std::string* error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      *error = "unexpected argument " + arg;
      return std::nullopt;
    }
    arg.erase(0, 2);
    std::string value;
    const std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.erase(equals);
    } else if (arg == "service") {
      value = "true";
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--control --service" fails as a bad
      // value for --control.
      value = args[++i];
    } else {
      *error = "missing value for --" + arg;
      return std::nullopt;
    }
    const bool ok = arg == "scenario" ? readScenario(o, value, error) : apply(o, arg, value, error);
    if (!ok) return std::nullopt;
  }
  return o;
}

// Appends, so several runs can share one record. Without a path out_ stays null and line() does
// nothing.
Recorder::Recorder(const std::string& path) {
  if (!path.empty()) out_ = std::make_unique<std::ofstream>(path, std::ios::app | std::ios::binary);
}

void Recorder::line(const std::string& textValue) {
  if (!out_) return;
  *out_ << textValue << '\n';
  // Flushed on each line, so another process can follow the record while the simulator runs.
  out_->flush();
}

Simulator::Simulator(Options options, Recorder& recorder)
    : options_(std::move(options)), recorder_(recorder) {}

int Simulator::accept(std::int64_t nowMs) {
  if (startMs_ < 0) startMs_ = nowMs;
  // Ids count upwards and are not reused, unlike descriptors, so each one names a single
  // connection throughout a run's record.
  const int id = nextConnection_++;
  connections_[id] = Connection{};
  recorder_.line("accept " + std::to_string(id));
  return id;
}

void Simulator::closed(int connection) {
  auto found = connections_.find(connection);
  // Unknown ids are ignored here and in receive(), send() and due().
  if (found == connections_.end()) return;
  recorder_.line("closed " + std::to_string(connection) +
                 " bytes=" + std::to_string(found->second.bytes));
  connections_.erase(found);
}

// Collects bytes until a newline completes a command. One call may complete several commands or
// none: `{"cmd":` stays pending until the rest of its line arrives.
void Simulator::receive(int connection, const std::string& bytes, std::int64_t nowMs) {
  auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  found->second.bytes += bytes.size();
  found->second.pending += bytes;
  for (;;) {
    Connection& c = connections_.at(connection);
    const std::size_t feed = c.pending.find('\n');
    if (feed == std::string::npos) break;
    const std::string lineText = c.pending.substr(0, feed);
    c.pending.erase(0, feed + 1);
    // Recorded before it is parsed or trimmed, so malformed commands appear as they were sent.
    recorder_.line("recv " + std::to_string(connection) + " " + lineText);
    handle(connection, lineText, nowMs);
  }
}

// Only queues: the bytes leave when due() is called at atMs or later. A stalled connection
// silently gets nothing.
void Simulator::send(int connection, const std::string& bytes, std::int64_t atMs) {
  auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.stalled) return;
  found->second.outputs.push_back(Output{atMs, bytes, false, false});
}

// The tunnel is shared, so its changes go to each connection, not just to the one that gave the
// command.
void Simulator::broadcast(const std::string& bytes, std::int64_t atMs) {
  for (auto& entry : connections_)
    send(entry.first, bytes, atMs);
}

std::string Simulator::serverFor(std::int64_t serverId) const {
  return tools::simulatedLocationAddress(serverId);
}

// Names the current session in 32 hex digits: the first half changes with each successful connect,
// the second with the server. For server id 1 the second half is 9e3779b97f4a7c15; larger products
// wrap around at 64 bits. The buffer must hold 33 characters with the terminating zero.
std::string Simulator::epoch() const {
  char buffer[40];
  std::snprintf(buffer, sizeof(buffer), "%016llx%016llx",
                static_cast<unsigned long long>(0x5e55100000000000ULL + sessions_),
                static_cast<unsigned long long>(serverId_.value_or(0)) * 0x9e3779b97f4a7c15ULL);
  return buffer;
}

// Computes totals from the time connected instead of counting, so calls at any interval agree.
// Empty unless the tunnel is connected.
std::optional<std::pair<std::int64_t, std::int64_t>> Simulator::trafficTotals(
    std::int64_t nowMs) const {
  if (state_ != "CONNECTED" || !running_) return std::nullopt;
  // About 18 Mbps down and 3 Mbps up, each swinging by a third over a period of about 19 seconds.
  constexpr double kDownPerSecond = 2'250'000.0;
  constexpr double kUpPerSecond = 375'000.0;
  constexpr double kWavePeriodSeconds = 3.0;  // the wave's angular period, in seconds per radian
  const double t = static_cast<double>(std::max<std::int64_t>(0, nowMs - upSinceMs_)) / 1000.0;
  // The integral of sin(t/3), so adding or taking a third of it swings the rate by a third while
  // the totals still only grow. At t = 3 s wave is about 1.38, giving about 5.7 MB down and 1.3 MB
  // up.
  const double wave = kWavePeriodSeconds * (1.0 - std::cos(t / kWavePeriodSeconds));
  const auto down = static_cast<std::int64_t>(kDownPerSecond * (t - wave / 3.0));
  const auto up = static_cast<std::int64_t>(kUpPerSecond * (t + wave / 3.0));
  return std::pair{std::max<std::int64_t>(0, down), std::max<std::int64_t>(0, up)};
}

std::string Simulator::statusLine(std::int64_t nowMs) const {
  Json status = Json::object();
  status["event"] = "STATUS";
  status["protocol_version"] = options_.protocolVersion;
  status["security_ready"] = options_.securityReady;
  status["state"] = state_;
  if (!server_.empty()) status["server"] = server_;
  if (serverId_) status["server_id"] = *serverId_;
  status["protection_active"] = protection_;
  if (state_ == "CONNECTED") {
    // Whole seconds, and the byte counts follow from them: after 10 s, bytes_in is 4096 + 125000 =
    // 129096 and bytes_out is 1024 + 31000 = 32024.
    const std::int64_t uptime = std::max<std::int64_t>(0, (nowMs - upSinceMs_) / 1000);
    status["uptime"] = uptime;
    status["bytes_in"] = 4096 + uptime * 12500;
    status["bytes_out"] = 1024 + uptime * 3100;
  }
  return lineOf(status);
}

// Carries out one command line. Errors go only to the sender, while changes of the tunnel go to
// all connections.
void Simulator::handle(int connection, const std::string& lineText, std::int64_t nowMs) {
  // Trimming lets lines ending in CR LF through. Valid JSON that is not an object, such as [1], is
  // refused too, and the connection stays open.
  std::optional<Json> command = json::parse(text::trim(lineText));
  if (!command || !command->is_object()) {
    send(connection,
         lineOf({{"event", "ERROR"},
                 {"message", "Invalid command"},
                 {"protection_active", protection_}}),
         nowMs);
    return;
  }
  // Without a readable cmd this is empty, matches no branch and ends as "Unknown command".
  const std::string cmd = json::readText(*command, "cmd").valueOr("");
  if (cmd == "HELLO") return;
  if (cmd == "STATUS") {
    Connection& c = connections_.at(connection);
    ++c.statusCommands;
    // Counted per connection, so every new connection meets the fault once, at its own n-th
    // STATUS. The count also rises when --status-reply is none, and the fault then still happens.
    const bool triggered = !options_.fault.empty() && c.statusCommands == options_.faultOnStatus;
    const std::string status = statusLine(nowMs);
    if (!triggered) {
      if (options_.statusReply == "answer") send(connection, status, nowMs);
      return;
    }
    const std::string& fault = options_.fault;
    if (fault == "two-in-one") {
      send(connection, status + lineOf({{"event", "LOG"}, {"line", "two events, one write"}}),
           nowMs);
    } else if (fault == "split-line") {
      const std::size_t half = status.size() / 2;
      send(connection, status.substr(0, half), nowMs);
      // The 200 ms gap makes the halves leave in separate writes, so the client has to join them.
      send(connection, status.substr(half), nowMs + 200);
    } else if (fault == "blank-lines") {
      std::string crlf = status;
      // Puts the CR just before the final newline, so the status line ends in CR LF.
      crlf.insert(crlf.size() - 1, "\r");
      send(connection, "\n   \n\r\n" + crlf, nowMs);
    } else if (fault == "garbage") {
      // The valid status comes last, so a client that skips the bad lines still gets its answer.
      send(connection, "garbage\n[1,2]\n{\"event\":\n" + status, nowMs);
    } else if (fault == "wrong-types") {
      send(connection,
           lineOf({{"event", "ERROR"}, {"message", 42}}) +
               lineOf({{"event", "CONNECTED"}, {"server", 7}}) + status,
           nowMs);
    } else if (fault == "overlong") {
      // No newline and no status follow, so the client is left with 9000 bytes of an unfinished
      // line.
      send(connection, std::string(9000, 'x'), nowMs);
    } else if (fault == "close-mid-line") {
      send(connection, status.substr(0, status.size() / 2), nowMs);
      // Pushed directly because send() cannot queue a close. The client reads half a line and 100
      // ms later the end of the stream.
      connections_.at(connection).outputs.push_back(Output{nowMs + 100, {}, true, false});
    } else if (fault == "close") {
      connections_.at(connection).outputs.push_back(Output{nowMs, {}, true, false});
    } else if (fault == "shutdown-read") {
      send(connection, status, nowMs);
      // Same time as the status above. due() sorts stably, so the status still goes out before the
      // shutdown.
      connections_.at(connection).outputs.push_back(Output{nowMs, {}, false, true});
    } else if (fault == "stall") {
      // Later commands from this connection are still read and still change the tunnel, but send()
      // drops its replies and events.
      connections_.at(connection).stalled = true;
    }
    return;
  }
  if (cmd == "CONNECT" || cmd == "SWITCH") {
    const json::Member<std::int64_t> id = json::readInteger(*command, "server_id");
    // Refused before any state changes, so a bad id leaves the current tunnel as it was.
    if (!id.value || *id.value <= 0) {
      send(connection,
           lineOf({{"event", "ERROR"},
                   {"message", "Invalid server"},
                   {"protection_active", protection_}}),
           nowMs);
      return;
    }
    killSwitch_ = json::readBoolean(*command, "kill_switch").valueOr(false);
    serverId_ = *id.value;
    server_ = serverFor(*id.value);
    state_ = "CONNECTING";
    // With the kill switch on, protection already counts as active while connecting.
    protection_ = killSwitch_;
    // Drops the pending result or timed drop of the earlier tunnel. Otherwise a SWITCH while
    // connecting would report two results.
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(),
                                [](const TunnelStep& s) { return s.kind != "exit"; }),
                 steps_.end());
    broadcast(lineOf({{"event", "CONNECTING"}, {"server", server_}}), nowMs);
    const std::string& result = options_.connectResult;
    // Only schedules the result; tick() makes the change when it is due. "error-protection"
    // becomes "error" here, and tick() looks at the option again to tell them apart.
    steps_.push_back({nowMs + options_.connectDelayMs, result == "connected"      ? "connected"
                                                       : result == "disconnected" ? "disconnected"
                                                                                  : "error"});
    return;
  }
  if (cmd == "DISCONNECT") {
    const std::string& result = options_.disconnectResult;
    // No reply, and the tunnel stays up.
    if (result == "none") return;
    if (result == "close") {
      connections_.at(connection).outputs.push_back(Output{nowMs, {}, true, false});
      return;
    }
    if (result == "error") {
      send(connection,
           lineOf({{"event", "ERROR"},
                   {"message", "Disconnect failed"},
                   {"protection_active", protection_}}),
           nowMs);
      return;
    }
    steps_.clear();
    // The state changes at once but the event leaves 50 ms later, so a STATUS sent in between
    // already answers DISCONNECTED.
    state_ = "DISCONNECTED";
    server_.clear();
    serverId_.reset();
    protection_ = false;
    broadcast(lineOf({{"event", "DISCONNECTED"}, {"reason", "user_request"}}), nowMs + 50);
    return;
  }
  if (cmd == "SESSION_TIMEOUT") {
    const std::string given = json::readText(*command, "session_epoch").valueOr("");
    // The epoch must be the one sent with the current CONNECTED event. A timeout meant for an
    // earlier session thus cannot end a newer one: it gets a LOG line and changes nothing.
    if (state_ != "CONNECTED" || given != epoch()) {
      send(connection, lineOf({{"event", "LOG"}, {"line", "session epoch does not match"}}), nowMs);
      return;
    }
    steps_.clear();
    state_ = "DISCONNECTED";
    server_.clear();
    serverId_.reset();
    protection_ = false;
    broadcast(lineOf({{"event", "DISCONNECTED"}, {"reason", "session_timeout"}}), nowMs);
    return;
  }
  send(
      connection,
      lineOf(
          {{"event", "ERROR"}, {"message", "Unknown command"}, {"protection_active", protection_}}),
      nowMs);
}

// Handles one control line and tells the transport whether to close or reopen the service.
// Commands that do not fit the current state are recorded and otherwise ignored.
ControlAction Simulator::control(const std::string& lineText, std::int64_t nowMs) {
  const std::string command = text::trim(lineText);
  const std::size_t space = command.find(' ');
  const std::string word = command.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : text::trim(command.substr(space));
  const bool tunnel = state_ == "CONNECTING" || state_ == "CONNECTED";
  if (word == "drop" && rest.empty() && running_ && tunnel) {
    recorder_.line("control " + command);
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(),
                                [](const TunnelStep& s) { return s.kind != "exit"; }),
                 steps_.end());
    state_ = "ERROR";
    protection_ = true;
    broadcast(lineOf({{"event", "DISCONNECTED"}, {"reason", "connection_lost"}}), nowMs);
    return ControlAction::none;
  }
  // Takes free text: "error no route" broadcasts "no route", and a bare "error" sends the
  // configured message.
  if (word == "error" && running_) {
    recorder_.line("control " + command);
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(),
                                [](const TunnelStep& s) { return s.kind != "exit"; }),
                 steps_.end());
    state_ = "ERROR";
    broadcast(lineOf({{"event", "ERROR"},
                      {"message", rest.empty() ? options_.errorMessage : rest},
                      {"protection_active", protection_}}),
              nowMs);
    return ControlAction::none;
  }
  if (word == "stop" && rest.empty() && running_) {
    recorder_.line("control " + command);
    steps_.clear();
    state_ = "DISCONNECTED";
    server_.clear();
    serverId_.reset();
    running_ = false;
    // No event is queued, so clients notice the stop only when the transport closes their
    // connections.
    return ControlAction::stopService;
  }
  if (word == "start" && rest.empty() && !running_) {
    recorder_.line("control " + command);
    running_ = true;
    return ControlAction::startService;
  }
  // A known word also ends up here when it has extra text or comes at the wrong time, such as
  // "drop now" or "start" while running.
  const bool known = word == "drop" || word == "error" || word == "stop" || word == "start";
  recorder_.line((known ? "control ignored " : "control unknown ") + command);
  return ControlAction::none;
}

// Carries out every step whose time has come. They are first moved out of steps_, because handling
// one may add another to it.
void Simulator::tick(std::int64_t nowMs) {
  if (startMs_ < 0) startMs_ = nowMs;
  std::vector<TunnelStep> dueSteps;
  for (auto it = steps_.begin(); it != steps_.end();) {
    if (it->atMs <= nowMs) {
      dueSteps.push_back(*it);
      it = steps_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& step : dueSteps) {
    if (step.kind == "connected") {
      state_ = "CONNECTED";
      // Uses the planned time, not the time of this call, so a late tick does not shorten the
      // uptime.
      upSinceMs_ = step.atMs;
      // Must come before epoch() below, which builds the new session's value from it.
      ++sessions_;
      broadcast(lineOf({{"event", "CONNECTED"},
                        {"server", server_},
                        {"ip", options_.exitIp},
                        {"proto", "udp"},
                        {"session_epoch", epoch()}}),
                nowMs);
      if (options_.dropAfterS > 0) {
        // Counted from the connect: connected at 1200 ms with --drop-after-s 5 drops at 6200 ms. A
        // new CONNECT or a DISCONNECT removes it.
        steps_.push_back({step.atMs + options_.dropAfterS * 1000LL, "drop"});
      }
    } else if (step.kind == "error") {
      const bool holds = options_.connectResult == "error-protection";
      state_ = "ERROR";
      protection_ = holds;
      broadcast(lineOf({{"event", "ERROR"},
                        {"message", options_.errorMessage},
                        {"protection_active", holds}}),
                nowMs);
    } else if (step.kind == "disconnected") {
      state_ = "DISCONNECTED";
      protection_ = false;
      broadcast(lineOf({{"event", "DISCONNECTED"}, {"reason", "connect_failed"}}), nowMs);
    } else if (step.kind == "drop") {
      state_ = "ERROR";
      // After a lost connection, protection holds only if the CONNECT asked for the kill switch.
      protection_ = killSwitch_;
      broadcast(lineOf({{"event", "DISCONNECTED"}, {"reason", "connection_lost"}}), nowMs);
    }
  }
}

// Takes the outputs that are due off the connection's queue, so each is returned once and the
// caller must write them in the order given.
std::vector<Output> Simulator::due(int connection, std::int64_t nowMs) {
  std::vector<Output> out;
  auto found = connections_.find(connection);
  if (found == connections_.end()) return out;
  auto& outputs = found->second.outputs;
  // Queue order is not time order: the second half of a split line waits 200 ms while a later
  // reply may be due at once. The stable sort keeps outputs of equal time in the order they were
  // queued.
  std::stable_sort(outputs.begin(), outputs.end(),
                   [](const Output& a, const Output& b) { return a.atMs < b.atMs; });
  while (!outputs.empty() && outputs.front().atMs <= nowMs) {
    out.push_back(outputs.front());
    outputs.erase(outputs.begin());
  }
  return out;
}

// The earliest time at which a step, an output or the timed exit is due, empty if there is none.
// It may already have passed, so the caller must not use the difference as a wait without a lower
// bound of 0.
std::optional<std::int64_t> Simulator::nextDue() const {
  std::optional<std::int64_t> next;
  auto consider = [&next](std::int64_t at) {
    if (!next || at < *next) next = at;
  };
  for (const auto& step : steps_)
    consider(step.atMs);
  for (const auto& entry : connections_) {
    for (const auto& output : entry.second.outputs)
      consider(output.atMs);
  }
  if (options_.exitAfterS > 0 && startMs_ >= 0) consider(startMs_ + options_.exitAfterS * 1000LL);
  return next;
}

// Needs a positive --exit-after-s and a clock started by the first tick() or accept().
bool Simulator::shouldExit(std::int64_t nowMs) const {
  return options_.exitAfterS > 0 && startMs_ >= 0 &&
         nowMs >= startMs_ + options_.exitAfterS * 1000LL;
}

}  // namespace quillmere::simulator
