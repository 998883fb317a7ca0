// The service simulator: serves the service pipe protocol with a scripted, deterministic behaviour,
// and records every byte it receives. The protocol logic here is the same on every platform; the
// transports (a Unix-domain socket, a Windows named pipe) drive it.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulated_address.h"

namespace quillmere::simulator {

// The behaviour, from the command line or a scenario file (one "--name value" or "name=value" a
// line; "#" starts a comment).
struct Options {
  std::string dir = "/run/quillmerevpn";              // Linux runtime folder
  std::string pipe = "\\\\.\\pipe\\QuillmereVPN.v2";  // Windows pipe name
  std::string record;                                 // file that receives what was heard
  std::string pidFile = "write";                      // write | none | stale
  std::optional<std::uint32_t> runAsUid;              // Linux, started as root: serve as this user
  bool service = false;                               // Windows: run under the service manager
  int protocolVersion = 2;
  bool securityReady = true;
  std::string connectResult = "connected";  // connected | error | error-protection | disconnected
  std::string errorMessage = "Selected server is unavailable";
  int connectDelayMs = 100;
  std::string exitIp = std::string(tools::kSimulatedExitAddress);
  int dropAfterS = 0;                          // > 0: the tunnel drops this long after CONNECTED
  std::string disconnectResult = "confirmed";  // confirmed | error | none | close
  std::string statusReply = "answer";          // answer | none
  std::string fault;             // two-in-one | split-line | blank-lines | garbage | wrong-types |
                                 // overlong | close-mid-line | close | shutdown-read | stall
  int faultOnStatus = 2;         // the STATUS command (counted per connection) that triggers it
  int exitAfterS = 0;            // > 0: the service ends this long after it starts
  std::string control = "none";  // none | stdin: control commands, one a line (see Simulator)

  // Parses arguments (and any --scenario file among them). Fails with a message.
  static std::optional<Options> parse(const std::vector<std::string>& args, std::string* error);
};

// What a connection should do next.
struct Output {
  std::int64_t atMs = 0;
  std::string bytes;
  bool close = false;
  bool shutdownRead = false;
};

// Appends what the simulator hears to the record file, one flushed line each: "listening PID",
// "accept N", "recv N LINE", "closed N bytes=COUNT".
class Recorder {
 public:
  explicit Recorder(const std::string& path);
  void line(const std::string& text);

 private:
  std::unique_ptr<std::ofstream> out_;
};

// What the transport must do after a control command.
enum class ControlAction { none, stopService, startService };

// The service's tunnel, shared by every connection.
class Simulator {
 public:
  Simulator(Options options, Recorder& recorder);

  const Options& options() const { return options_; }

  // A control command, from whoever runs the simulator (the demo's menu, a test); recorded as
  // "control LINE". Each changes what the next STATUS and events say:
  //   drop           the tunnel (connecting or up) drops with its protection still holding traffic
  //   error [TEXT]   the service reports an error (its protection as the tunnel had it)
  //   stop           the service stops: every connection closes, the socket and the pid file go;
  //                  the tunnel ends, its protection (filters outlive the service) stays as it was
  //   start          the service starts again
  // The transport closes the connections and the socket on stop, and listens again on start. A
  // command that does not apply now (drop with no tunnel, start while running, anything but start
  // while stopped) is recorded as "control ignored LINE"; any other line as "control unknown LINE".
  // Neither changes anything.
  ControlAction control(const std::string& line, std::int64_t nowMs);
  bool running() const { return running_; }

  int accept(std::int64_t nowMs);
  // The client's bytes; replies are queued for the connection (and events for every connection).
  void receive(int connection, const std::string& bytes, std::int64_t nowMs);
  void closed(int connection);
  // Outputs due at `nowMs` for `connection`, in order.
  std::vector<Output> due(int connection, std::int64_t nowMs);
  // Advances the tunnel's own timers (connect delay, drop, exit).
  void tick(std::int64_t nowMs);
  // The next moment something is due, if any.
  std::optional<std::int64_t> nextDue() const;
  bool shouldExit(std::int64_t nowMs) const;
  // The bytes received and sent through the tunnel since it came up, as the tunnel adapter's
  // counters would give them; none while the tunnel is not up. They grow at a fixed rate with a
  // slow wave, so that a live session shows moving figures.
  std::optional<std::pair<std::int64_t, std::int64_t>> trafficTotals(std::int64_t nowMs) const;

 private:
  struct Connection {
    std::string pending;
    std::vector<Output> outputs;
    int statusCommands = 0;
    std::uint64_t bytes = 0;
    bool stalled = false;
  };
  struct TunnelStep {
    std::int64_t atMs;
    std::string kind;  // connected | error | disconnected | drop
  };

  void handle(int connection, const std::string& lineText, std::int64_t nowMs);
  void send(int connection, const std::string& bytes, std::int64_t atMs);
  void broadcast(const std::string& bytes, std::int64_t atMs);
  std::string statusLine(std::int64_t nowMs) const;
  std::string epoch() const;
  std::string serverFor(std::int64_t serverId) const;

  Options options_;
  Recorder& recorder_;
  std::map<int, Connection> connections_;
  int nextConnection_ = 1;
  std::int64_t startMs_ = -1;

  // The tunnel.
  std::string state_ = "DISCONNECTED";
  std::optional<std::int64_t> serverId_;
  std::string server_;
  bool protection_ = false;
  bool killSwitch_ = false;
  std::int64_t upSinceMs_ = 0;
  std::uint64_t sessions_ = 0;
  std::vector<TunnelStep> steps_;
  bool running_ = true;
};

// The file in the runtime folder where the Linux transport publishes trafficTotals(), every
// 250 ms while the tunnel is up, as one line "DOWN UP" (replaced whole); absent otherwise.
inline constexpr const char* kTrafficFileName = "traffic";

// Runs the simulator on this platform's transport until it is told to stop or its scenario ends.
int serve(const Options& options);

#ifdef _WIN32
// Runs the simulator as the Windows service "QuillmereVPN" under the service control manager.
int serviceMain(const Options& options);
#endif

}  // namespace quillmere::simulator
