// The service simulator's control channel: each command changes what the next STATUS and events
// say, and the record shows it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.h"
#include "simulator.h"

// Tests the simulator in two ways. The fixture calls a Simulator object in this process and passes
// the time in as a number, so delays pass without sleeping. The last test starts the simulator
// program itself, sends control lines into its standard input and talks to it as a socket client.
// In both, a control command goes in by one path, its effect is read back as JSON events and
// STATUS answers, and the record file confirms what was logged. Events have to be drained in
// order, because an answer left unread would show up in the next check.
extern char** environ;

namespace quillmere::simulator {
namespace {

using json::Json;

// A file that does not exist yet gives an empty list, which lets awaitRecord poll before the
// process has written anything.
std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// Compares whole lines, so "control drop" is not satisfied by "control ignored drop".
bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines) {
    if (l == wanted) return true;
  }
  return false;
}

struct TempDir {
  TempDir() {
    // mkdtemp overwrites the XXXXXX in place with a unique suffix, so the pattern has to be a
    // writable string and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-sim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    ::chmod(path.c_str(), 0755);
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// The simulator's logic driven directly, with explicit times.
struct SimulatorControl : ::testing::Test {
  TempDir dir;
  std::filesystem::path recordFile = dir.path / "record";
  // Both are optional so that SetUp can rebuild them within one test. The simulator is given the
  // recorder, so it is declared after it and destroyed before it.
  std::optional<Recorder> recorder;
  std::optional<Simulator> simulator;
  int connection = 0;
  std::int64_t now = 0;

  // Runs before each test and again for each row of the fault table, so it has to clear what the
  // previous run left. Only `now` carries on, which keeps time from going backwards.
  void SetUp() override {
    simulator.reset();
    recorder.reset();
    // Without this, a line recorded by an earlier table row could satisfy a later row's check.
    std::filesystem::remove(recordFile);
    recorder.emplace(recordFile.string());
    Options options;
    options.connectDelayMs = 100;
    simulator.emplace(options, *recorder);
    connection = simulator->accept(now);
    send(R"({"cmd":"HELLO","version":2})");
  }
  // Adds the newline that ends a command and delivers it at the current time; the clock moves only
  // in events().
  void send(const std::string& line) { simulator->receive(connection, line + "\n", now); }
  // The events delivered up to `now` (after advancing by `ms`).
  std::vector<Json> events(std::int64_t ms = 0) {
    now += ms;
    // The tick comes before the collection, so that work whose time has come, such as a finished
    // connect, has its events among those due.
    simulator->tick(now);
    std::vector<Json> out;
    for (const Output& o : simulator->due(connection, now)) {
      std::string bytes = o.bytes;
      // One output may carry several lines. For "{}\n[]\n" the first newline is at 2, so two
      // characters are parsed and three erased, leaving "[]\n". Lines that do not parse are
      // skipped.
      for (std::size_t feed; (feed = bytes.find('\n')) != std::string::npos;) {
        if (auto parsed = json::parse(bytes.substr(0, feed))) out.push_back(*parsed);
        bytes.erase(0, feed + 1);
      }
    }
    return out;
  }
  // Leaves the tunnel up and its events drained. A failed ASSERT here returns from this helper
  // only, so the calling test still goes on.
  void connectTunnel(bool killSwitch) {
    send(std::string(R"({"cmd":"CONNECT","server_id":42,"country":"DE","kill_switch":)") +
         (killSwitch ? "true" : "false") + R"(,"dns_protection":true})");
    // The connect delay is 100 ms, so advancing by 150 passes it in a single step.
    const auto seen = events(150);
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back()["event"], "CONNECTED");
  }
  Json status() {
    send(R"({"cmd":"STATUS"})");
    const auto seen = events();
    // Exactly one event also proves that nothing older was still waiting, so callers drain with
    // events() first.
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? Json() : seen.back();
  }
};

TEST_F(SimulatorControl, EachFaultChangesTheNextEventsAndStatus) {
  struct Case {
    const char* name;
    bool tunnel;
    bool killSwitch;
    std::string command;
    std::vector<std::string> events;  // "EVENT field" pairs, in order
    std::string state;
    // Expected both in an ERROR event and in the STATUS that follows.
    bool protection;
    std::string record;
  };
  const std::vector<Case> cases = {
      {"drop holds traffic without a kill switch",
       true,
       false,
       "drop",
       {"DISCONNECTED connection_lost"},
       "ERROR",
       true,
       "control drop"},
      {"error keeps the tunnel's protection",
       true,
       true,
       "error Engine exited",
       {"ERROR Engine exited"},
       "ERROR",
       true,
       "control error Engine exited"},
      {"error without a text uses the scenario's",
       true,
       false,
       "error",
       {"ERROR Selected server is unavailable"},
       "ERROR",
       false,
       "control error"},
      {"drop without a tunnel is ignored",
       false,
       false,
       "drop",
       {},
       "DISCONNECTED",
       false,
       "control ignored drop"},
      {"start while running is ignored",
       true,
       false,
       "start",
       {},
       "CONNECTED",
       false,
       "control ignored start"},
      {"an unknown command changes nothing",
       true,
       true,
       "reboot now",
       {},
       "CONNECTED",
       true,
       "control unknown reboot now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // googletest has already called this once for the whole test; each row needs a fresh simulator
    // and record of its own.
    SetUp();
    if (c.tunnel) connectTunnel(c.killSwitch);
    // Faults are handled inside the simulator. Only stop and start hand an action back to the
    // caller.
    EXPECT_EQ(simulator->control(c.command, now), ControlAction::none);
    std::vector<std::string> seen;
    for (const Json& e : events()) {
      const std::string kind = e["event"].get<std::string>();
      // ERROR carries its text in "message" and the other kinds in "reason", so a drop becomes
      // "DISCONNECTED connection_lost".
      seen.push_back(
          kind + " " +
          (kind == "ERROR" ? e["message"].get<std::string>() : e["reason"].get<std::string>()));
      if (kind == "ERROR") {
        EXPECT_EQ(e["protection_active"], c.protection);
      }
    }
    EXPECT_EQ(seen, c.events);
    const Json after = status();
    EXPECT_EQ(after["state"], c.state);
    EXPECT_EQ(after["protection_active"], c.protection);
    EXPECT_TRUE(contains(readLines(recordFile), c.record));
  }
}

TEST_F(SimulatorControl, StopEndsTheTunnelButNotItsProtection) {
  connectTunnel(true);
  EXPECT_EQ(simulator->control("stop", now), ControlAction::stopService);
  EXPECT_FALSE(simulator->running());
  EXPECT_EQ(simulator->control("drop", now), ControlAction::none);
  EXPECT_EQ(simulator->control("start", now), ControlAction::startService);
  // The stop ended the earlier session, so the status is asked on a new connection.
  connection = simulator->accept(now);
  const Json after = status();
  EXPECT_EQ(after["state"], "DISCONNECTED");
  EXPECT_FALSE(after.contains("server_id"));
  // The kill switch was on when the tunnel came up, and its protection outlasts both the stop and
  // the start.
  EXPECT_EQ(after["protection_active"], true);
  const auto record = readLines(recordFile);
  EXPECT_TRUE(contains(record, "control stop"));
  EXPECT_TRUE(contains(record, "control ignored drop"));
  EXPECT_TRUE(contains(record, "control start"));
}

// The simulator as its own process, driven through its standard input over the real socket.
class ControlledProcess {
 public:
  explicit ControlledProcess(const std::filesystem::path& dir) : dir_(dir) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads its commands from the pipe's read end, while this process keeps the write
    // end.
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // If the child kept a copy of the write end, it would never see end of input after the parent
    // closes its own.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> all = {
        QM_SERVICE_SIMULATOR, "--dir", (dir / "run").string(), "--record", record().string(),
        "--control",          "stdin", "--connect-delay-ms",   "50"};
    std::filesystem::create_directory(dir / "run");
    // These pointers refer to the strings in `all`, which must stay alive and unchanged until the
    // spawn returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // Returns an error number directly and takes argv[0] as a path, without searching PATH.
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    control_ = fds[1];
    if (spawned != 0) throw std::runtime_error("spawn failed");
  }
  // Waits for the child to end, so it is gone before the test's TempDir, declared earlier and
  // destroyed later, removes the files.
  ~ControlledProcess() {
    ::close(control_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::filesystem::path record() const { return dir_ / "record"; }
  std::filesystem::path socket() const { return dir_ / "run" / "QuillmereVPN.v2"; }
  std::filesystem::path pidFile() const { return dir_ / "run" / "service.pid"; }
  void command(const std::string& line) {
    const std::string bytes = line + "\n";
    ASSERT_EQ(::write(control_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits up to ten seconds until the record holds `count` lines equal to or starting with
  // `wanted`.
  bool awaitRecord(const std::string& wanted, int count = 1) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      int seen = 0;
      // Each pass counts from the start of the file, so `count` is a total since the process began
      // and not the number of new lines.
      for (const auto& l : readLines(record()))
        seen += l.rfind(wanted, 0) == 0 ? 1 : 0;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int control_ = -1;
};

// A client of the socket: writes command lines, reads event lines.
class RawClient {
 public:
  // A refused connection is kept for connected() and does not throw, because one check expects the
  // refusal.
  explicit RawClient(const std::filesystem::path& socketPath) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void write(const std::string& line) {
    const std::string bytes = line + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end the
    // test program.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next event whose "event" is `kind`, or nothing when the socket closes or ten seconds pass.
  std::optional<Json> next(const std::string& kind) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      for (std::size_t feed; (feed = pending_.find('\n')) != std::string::npos;) {
        auto parsed = json::parse(pending_.substr(0, feed));
        // Erased before the kind is compared, so events of other kinds are dropped for good. Ask
        // for events in the order they arrive.
        pending_.erase(0, feed + 1);
        if (parsed && (*parsed)["event"] == kind) return parsed;
      }
      pollfd p{fd_, POLLIN, 0};
      // Short waits bring the loop back to the deadline check even when nothing arrives.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      // A read may end in the middle of a line; the rest stays here until its newline comes.
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  // Tells a closed socket from a timeout, since next() returns nothing for both.
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string pending_;
};

// The tunnel's traffic counters (the demo's live figures): none while down, from zero when the
// tunnel comes up, always growing while it is up, and gone again when it drops.
TEST_F(SimulatorControl, TrafficCountersGrowOnlyWhileTheTunnelIsUp) {
  EXPECT_FALSE(simulator->trafficTotals(now));
  connectTunnel(false);
  auto last = simulator->trafficTotals(now);
  ASSERT_TRUE(last);
  // 18 Mbps is 18,000,000 / 8 = 2,250,000 bytes a second, so a tunnel just up must have counted
  // less than one second's worth.
  EXPECT_LT(last->first, 2'250'000);
  for (int second = 1; second <= 40; ++second) {
    events(1000);
    const auto totals = simulator->trafficTotals(now);
    ASSERT_TRUE(totals);
    // About 18 Mbps down and 3 Mbps up, never standing still.
    EXPECT_GT(totals->first - last->first, 1'400'000) << second;
    EXPECT_LT(totals->first - last->first, 3'100'000) << second;
    EXPECT_GT(totals->second - last->second, 200'000) << second;
    last = totals;
  }
  simulator->control("drop", now);
  events(10);
  EXPECT_FALSE(simulator->trafficTotals(now));
}

TEST(SimulatorControlChannel, StandardInputDrivesTheServingProcess) {
  TempDir dir;
  ControlledProcess service(dir.path);
  // Connecting earlier could fail because the socket might not exist yet.
  ASSERT_TRUE(service.awaitRecord("listening "));

  {
    RawClient client(service.socket());
    ASSERT_TRUE(client.connected());
    client.write(R"({"cmd":"HELLO","version":2})");
    client.write(R"({"cmd":"CONNECT","server_id":7,"country":"SE","kill_switch":false})");
    ASSERT_TRUE(client.next("CONNECTED"));
    service.command("drop");
    const auto dropped = client.next("DISCONNECTED");
    ASSERT_TRUE(dropped);
    EXPECT_EQ((*dropped)["reason"], "connection_lost");
    client.write(R"({"cmd":"STATUS"})");
    const auto status = client.next("STATUS");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["state"], "ERROR");
    EXPECT_EQ((*status)["protection_active"], true);

    service.command("stop");
    // No STATUS was asked for, so this call just reads until the service closes the socket;
    // closed() then rules out a timeout.
    EXPECT_FALSE(client.next("STATUS"));
    EXPECT_TRUE(client.closed());
  }
  ASSERT_TRUE(service.awaitRecord("control stop"));
  EXPECT_FALSE(std::filesystem::exists(service.socket()));
  EXPECT_FALSE(std::filesystem::exists(service.pidFile()));
  EXPECT_FALSE(RawClient(service.socket()).connected());

  service.command("start");
  // The same process listens again and its first "listening " line is still in the record, hence
  // two.
  ASSERT_TRUE(service.awaitRecord("listening ", 2));
  EXPECT_TRUE(std::filesystem::exists(service.pidFile()));
  RawClient again(service.socket());
  ASSERT_TRUE(again.connected());
  again.write(R"({"cmd":"STATUS"})");
  const auto restarted = again.next("STATUS");
  ASSERT_TRUE(restarted);
  EXPECT_EQ((*restarted)["state"], "DISCONNECTED");
  // This tunnel had no kill switch: the drop made the protection active, and it held through stop
  // and start.
  EXPECT_EQ((*restarted)["protection_active"], true);
  EXPECT_TRUE(service.awaitRecord("control drop"));
  EXPECT_TRUE(service.awaitRecord("control start"));
}

}  // namespace
}  // namespace quillmere::simulator
