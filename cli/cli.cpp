/*
 * Runs one command, or a session of commands read one a line, against a provider container and
 * turns the result into text and an exit code. runCli makes a Cli, whose run handles help and
 * session itself and hands the other commands to runCommand, which session uses too. Text goes
 * through a TerminalBuffer for each stream, so the client's streams have to be flushed before the
 * caller's. connect, disconnect and session first call follow, which prints state changes and log
 * lines while they wait; judge then turns the connection's state into an exit code and a closing
 * sentence. A process-wide flag records whether a tunnel may be left behind.
 */
#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <unordered_map>

#include "catalog/catalog_providers.h"
#include "catalog/servers_notifier.h"
#include "cli/explanations.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_notifier.h"
#include "core/async/timer.h"
#include "core/build/build_settings.h"
#include "core/errors.h"
#include "core/json/json.h"
#include "core/text/text.h"
#include "service/desktop_vpn_service_provider.h"
#include "service/readiness_failure.h"
#include "service/service_readiness.h"
#include "settings/settings_notifier.h"
#include "update/update_notifier.h"

namespace quillmere::cli {

using catalog::ServerModel;
using connection::VpnLogEntry;
using connection::VpnState;
using connection::VpnStatus;
using namespace std::chrono_literals;

namespace {

// Raised just before a connect or disconnect is sent and by onState whenever the state is not
// plainly down; judge sets it afresh from the state, and is where it can fall back to false.
// Atomic, so tunnelMayBeUp can read it without a lock.
std::atomic<bool> g_tunnelMayBeUp{false};

// The longest loadedCatalog waits. Reaching it is not an error there: the command goes on with the
// catalog as it then stands.
constexpr async::Duration kCatalogWait = 30s;

// Recovery outranks the status name. onState compares these words to decide whether there is a
// change to print, so two states with the same word count as one.
std::string stateWord(const VpnState& s) {
  if (s.recoveryRequired()) return "recovery required";
  return std::string(connection::vpnStatusName(s.status));
}

// `value` followed by spaces up to `columns` characters (code points, not bytes: the names are
// UTF-8).
std::string padded(const std::string& value, std::size_t columns) {
  const std::size_t length = text::decodeUtf8(value).size();
  // "Zürich" is 7 bytes but 6 code points, so a width of 8 adds two spaces. A longer value is
  // returned whole, not cut, and pushes the columns after it to the right.
  return length >= columns ? value : value + std::string(columns - length, ' ');
}

// A text from the API or the service, on one line: its line feeds are written as escapes (the
// terminal stream escapes every other control character).
std::string oneLine(std::string_view outside) {
  // TerminalBuffer cannot tell a line feed from outside from one of the client's own and lets both
  // pass, so outside text has to come through here before it is joined to the client's. Otherwise
  // it could start a line that looks like the client's own.
  std::string line;
  line.reserve(outside.size());
  for (const char c : outside) {
    if (c == '\n') {
      line += "\\u000A";
    } else {
      line.push_back(c);
    }
  }
  return line;
}

// Gives "Oslo (NO)"; the country's name stands in for a missing city, and the brackets are left
// out when there is no code.
std::string placeOf(const ServerModel& m) {
  std::string text = m.city.empty() ? m.countryName : m.city;
  if (!m.countryCode.empty()) text += " (" + m.countryCode + ")";
  return oneLine(text);
}

std::string durationText(std::chrono::seconds total) {
  // 3725 s gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". Hours are not
  // wrapped into days: 90000 s gives "25:00:00".
  const long long s = total.count();
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string tunnelStateName(service::DesktopVpnTunnelState state) {
  // There is no default label, so a compiler that warns about enums can point out a state added
  // later. A value outside the list falls through to "unknown".
  switch (state) {
    case service::DesktopVpnTunnelState::connecting:
      return "connecting";
    case service::DesktopVpnTunnelState::connected:
      return "connected";
    case service::DesktopVpnTunnelState::disconnecting:
      return "disconnecting";
    case service::DesktopVpnTunnelState::disconnected:
      return "disconnected";
    case service::DesktopVpnTunnelState::error:
      return "error";
  }
  return "unknown";
}

// `sentence` with an upper-case first letter (ASCII).
std::string capitalised(std::string sentence) {
  // The first byte of a multi-byte UTF-8 character lies outside 'a' to 'z', so such a sentence is
  // left as it is.
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] -= 'a' - 'A';
  return sentence;
}

// Runs of white space count as one separator and a blank line gives an empty list, which session
// tests before it looks at the first word. There is no quoting: an argument cannot contain a
// space.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word)
    words.push_back(word);
  return words;
}

// The length of the UTF-8 sequence that `bytes` ends with when it is not finished yet, else 0.
std::size_t unfinishedTail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // Three bytes are enough, since the longest unfinished sequence is a four-byte one that lacks
  // its last byte.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // The lead byte tells the full length, to compare with the bytes present. A text ending in E2
    // 82 finds E2 at back = 2 with length 3, so 2 bytes are unfinished; one ending in C3 A9 finds
    // C3 at back = 2 with length 2, so the answer is 0.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  // Empty text, or continuation bytes with no lead byte within reach. Answering 0 lets malformed
  // bytes go on to the escaping instead of being held back.
  return 0;
}

// What the client writes reaches the terminal through this: names and messages come from the
// API and the service, and a control character among them could move the cursor, rewrite a line
// or hide what follows. Every such character is written as an escape instead; the line feeds of
// the client's own texts pass.
class TerminalBuffer final : public std::streambuf {
 public:
  explicit TerminalBuffer(std::ostream& target) : target_(target) {}
  // A copy would hold the same pending text and write it a second time from its destructor.
  TerminalBuffer(const TerminalBuffer&) = delete;
  TerminalBuffer& operator=(const TerminalBuffer&) = delete;
  ~TerminalBuffer() override {
    // Writes the whole rest, including an unfinished sequence that pass() held back: nothing can
    // complete it any more. The target stream must therefore outlive this buffer.
    target_ << text::escapeForTerminal(pending_);
    target_.flush();
  }

 protected:
  int_type overflow(int_type c) override {
    // No put area is ever set, so single characters arrive here one by one, and longer texts
    // through xsputn. An eof carries no character; the answer only has to differ from eof to mean
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    pending_.push_back(byte);
    // A finished line is handed on at once, so that progress shows as it happens; text without a
    // line feed gathers until it reaches kChunk bytes.
    if (byte == '\n' || pending_.size() >= kChunk) pass();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // The whole text is taken in before anything is passed on, so the count returned is n even
    // when part of it stays pending.
    pending_.append(s, static_cast<std::size_t>(n));
    if (pending_.size() >= kChunk || std::memchr(s, '\n', static_cast<std::size_t>(n)) != nullptr)
      pass();
    return n;
  }

  int sync() override {
    // Even a flush keeps back an unfinished UTF-8 sequence. A target that has failed is reported
    // as -1, which marks the client's own stream as bad too.
    pass();
    target_.flush();
    return target_ ? 0 : -1;
  }

 private:
  static constexpr std::size_t kChunk = 4096;

  // Writes what has arrived, but for a UTF-8 sequence still unfinished at its end.
  void pass() {
    // With "ab" and a lone C3 pending, the size is 3 and the tail 1: "ab" is written and C3 waits
    // for its next byte. Escaping the halves apart would spoil the character. At most three bytes
    // are left after this.
    const std::size_t ready = pending_.size() - unfinishedTail(pending_);
    target_ << text::escapeForTerminal(std::string_view(pending_).substr(0, ready));
    pending_.erase(0, ready);
  }

  std::ostream& target_;
  std::string pending_;
};

// The client's two output streams, each through its own TerminalBuffer.
struct TerminalStreams {
  explicit TerminalStreams(const CliIo& io) : outBuffer(io.out), errBuffer(io.err) {}
  // The buffers stand before the streams that point to them: members are made in this order and
  // destroyed in reverse, so neither stream outlives its buffer.
  TerminalBuffer outBuffer;
  TerminalBuffer errBuffer;
  std::ostream out{&outBuffer};
  std::ostream err{&errBuffer};
};

// Has to be owned by a shared_ptr, since shared_from_this throws without one. The coroutines take
// such a pointer as their first step, which keeps the object in place across their suspensions
// even when the caller lets go of its own.
class Cli : public std::enable_shared_from_this<Cli> {
 public:
  // io_ refers to the streams inside terminal_, so terminal_ has to be declared, and with it
  // initialised, before io_. From here on, output through io_ is escaped; the input and the
  // program name are passed on unchanged.
  Cli(providers::ProviderContainer& container, const CliIo& raw)
      : container_(container),
        terminal_(std::make_unique<TerminalStreams>(raw)),
        io_{terminal_->out, terminal_->err, raw.input, raw.program} {}

  // Reaches TerminalBuffer::sync, which passes the pending text on and flushes the caller's stream
  // as well.
  void flush() {
    io_.out.flush();
    io_.err.flush();
  }

  std::string disconnectCommand() const { return io_.program + " disconnect"; }

  async::Future<int> run(std::vector<std::string> args) {
    auto self = shared_from_this();
    if (args.empty()) {
      io_.err << usage();
      co_return kExitUsage;
    }
    // A reference into args, which the coroutine holds by value, so it stays valid across the
    // waits below.
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
      if (!rest.empty()) co_return usageError("help takes no arguments");
      io_.out << usage();
      co_return kExitOk;
    }
    // Handled here and not in runCommand, so that a session cannot start another inside itself.
    if (command == "session") {
      if (!rest.empty()) co_return usageError("session takes no arguments");
      co_return co_await session();
    }
    const std::optional<int> code = co_await runCommand(command, rest);
    if (!code) co_return usageError("Unknown command: " + command);
    co_return *code;
  }

 private:
  int usageError(const std::string& message) {
    io_.err << message << "\n\n" << usage();
    return kExitUsage;
  }

  // One command; none when the command is not one of them. Usage errors give kExitUsage.
  async::Future<std::optional<int>> runCommand(const std::string& command,
                                               const std::vector<std::string>& rest) {
    // command and rest are references, so the caller has to keep both until this has finished; run
    // and session do so by awaiting it directly.
    auto self = shared_from_this();
    if (command == "status") {
      if (!rest.empty()) co_return usageError("status takes no arguments");
      co_return co_await status();
    }
    if (command == "locations") {
      // Exactly one argument counts: "--json --json" has size 2 and is a usage error.
      const bool asJson = rest.size() == 1 && rest[0] == "--json";
      if (!rest.empty() && !asJson) co_return usageError("locations takes only --json");
      co_return co_await locations(asJson);
    }
    if (command == "connect" || command == "switch") {
      // connect takes no ID or one, switch exactly one. Past this check the two are the same
      // command.
      if (rest.size() > 1 || (command == "switch" && rest.empty())) {
        co_return usageError(command == "switch" ? "switch takes one location ID"
                                                 : "connect takes at most one location ID");
      }
      // Left empty, it tells connect() to stay with the current location or choose the default
      // one.
      std::optional<std::string> id;
      if (!rest.empty()) id = rest[0];
      co_return co_await connect(id);
    }
    if (command == "disconnect") {
      if (!rest.empty()) co_return usageError("disconnect takes no arguments");
      co_return co_await disconnect();
    }
    if (command == "update") {
      if (!rest.empty()) co_return usageError("update takes no arguments");
      co_return co_await update();
    }
    // Not a usage error yet: run answers with the usage text and session with a hint at its own
    // help, so the wording is left to them.
    co_return std::nullopt;
  }

  std::shared_ptr<connection::VpnNotifier> vpn() {
    return container_.read(connection::vpnProvider.notifier());
  }

  // ---- status --------------------------------------------------------------------------------

  async::Future<int> status() {
    // Two questions in turn: whether the service is ready, then what its tunnel is doing. The exit
    // code tells whether both were answered, not whether the tunnel is up: a disconnected tunnel
    // still gives success.
    auto self = shared_from_this();
    std::shared_ptr<service::DesktopVpnService> facade =
        container_.read(service::desktopVpnServiceProvider);
    std::string readiness;
    std::string sentence;
    bool available = false;
    try {
      const service::ServiceReadiness r = co_await service::checkServiceReadiness(facade);
      available = r == service::ServiceReadiness::available;
      if (r == service::ServiceReadiness::available) {
        readiness = "available";
      } else if (r == service::ServiceReadiness::unavailable) {
        readiness = "unavailable";
        sentence =
            "The QuillmereVPN service answered that it is not available. Try again, or "
            "restart the service.";
      } else {
        readiness = "error";
        sentence = "The check of the service link failed unexpectedly; --debug shows why.";
      }
    } catch (const service::ReadinessException& e) {
      // The code word first, on its own line (scripts read it), then what it means.
      readiness = e.toString();
      sentence = capitalised(explainReadiness(e, container_.read(servicePlacesProvider))) + ". " +
                 readinessAdvice(e.failure(), container_.read(servicePlacesProvider));
    } catch (...) {
      // Any other exception goes on the service line as its own description, with no advice after
      // it.
      readiness = describeException(std::current_exception());
    }
    io_.out << "Service: " << readiness << "\n";
    if (!sentence.empty()) io_.out << sentence << "\n";
    // Without a ready service there is no tunnel status to ask for.
    if (!available) co_return kExitFailed;

    // Stays empty when the read below throws, which keeps "could not be read" apart from a tunnel
    // that is down.
    std::optional<service::DesktopVpnStatusSnapshot> snapshot;
    std::string failure;
    std::string why;
    try {
      // The link can still break after the readiness check, hence the second set of handlers
      // around this call.
      snapshot = co_await facade->status();
    } catch (const service::ReadinessException& e) {
      failure = e.toString();
      why = capitalised(explainReadiness(e, container_.read(servicePlacesProvider))) + ". " +
            readinessAdvice(e.failure(), container_.read(servicePlacesProvider));
    } catch (...) {
      failure = describeException(std::current_exception());
    }
    if (!snapshot) {
      io_.out << "Tunnel: status could not be read"
              << (failure.empty() ? std::string() : " (" + failure + ")") << "\n";
      if (!why.empty()) io_.out << why << "\n";
      co_return kExitFailed;
    }
    io_.out << "Tunnel: " << tunnelStateName(snapshot->state) << "\n";
    if (snapshot->server) io_.out << "Server: " << oneLine(*snapshot->server) << "\n";
    if (snapshot->serverId) io_.out << "Location ID: " << *snapshot->serverId << "\n";
    // The service's own hold on traffic outside the tunnel (its kill switch filters).
    io_.out << "Traffic held by the service: " << (snapshot->protectionActive ? "yes" : "no")
            << "\n";
    io_.out << "Uptime: " << durationText(snapshot->uptime) << "\n";
    io_.out << "Received: " << snapshot->bytesIn << " bytes\n";
    io_.out << "Sent: " << snapshot->bytesOut << " bytes\n";
    co_return kExitOk;
  }

  // ---- locations -----------------------------------------------------------------------------

  // Waits for the first catalog load; the catalog as it then stands.
  async::Future<catalog::ServersState> loadedCatalog() {
    auto self = shared_from_this();
    catalog::ServersState state = container_.read(catalog::serversProvider);
    if (state.isLoading) {
      async::Completer<void> loaded;
      // Held in a named variable so that the subscription is there for the whole wait. The
      // listener has its own copy of the completer and does not refer to this coroutine's locals.
      providers::ProviderSubscription watching = container_.listen(
          catalog::serversProvider,
          [loaded](const catalog::ServersState*, const catalog::ServersState& next) {
            if (!next.isLoading) loaded.complete();
          });
      try {
        co_await async::withTimeout(loaded.future(), kCatalogWait);
      } catch (const TimeoutError&) {
        // The catalog's own time-outs normally end the load before this.
      }
      // The copy taken before the wait still says "loading". After a time-out this one may say so
      // too, and the callers then work with whatever locations it offers.
      state = container_.read(catalog::serversProvider);
    }
    co_return state;
  }

  // Why the catalog offers nothing when its load failed, as full sentences; none when it loaded.
  std::optional<std::string> catalogProblem(const catalog::ServersState& state) {
    // The most exact reason wins: the failure noted during the load, then the reply parsed again,
    // then the state's own error text.
    if (!state.error) return std::nullopt;
    const std::shared_ptr<CatalogLoadNotes> notes = container_.read(catalogLoadNotesProvider);
    std::string why;
    if (notes->failure) {
      why = oneLine(*notes->failure);
    } else if (notes->reply) {
      // The API answered; the catalog refused what it said.
      try {
        (void)catalog::CatalogSnapshot::parse(*notes->reply,
                                              container_.read(catalog::catalogClockProvider), {});
        why = "the API's catalog could not be verified";
      } catch (const std::exception& e) {
        why = "the API's catalog was refused (" + oneLine(e.what()) + ")";
      }
    } else {
      // Nothing was noted about the load, so the state's text is given as it is, without the
      // sentence that names the API's address.
      return *state.error;
    }
    return "The location catalog could not be loaded from " +
           container_.read(catalog::apiBaseUrlProvider) + ": " + why + ".";
  }

  // Why there is no location to offer: the failed load, else the catalog's own word.
  std::string nothingToOffer(const catalog::ServersState& state) {
    // Asked only when the list is empty. A failed load comes first, because the catalog's own word
    // would not explain it.
    if (std::optional<std::string> problem = catalogProblem(state)) return *problem;
    return state.availabilityIssue().value_or("No location is available right now.");
  }

  // The latency shown for each id: that of the first eligible location with it, as
  // ServersState::effectivePing gives it, looked up once for the whole list.
  static std::unordered_map<std::string, std::int64_t> pingsOf(
      const std::vector<ServerModel>& list) {
    std::unordered_map<std::string, std::int64_t> pings;
    pings.reserve(list.size());
    // emplace leaves an existing key alone: with an ID listed at 40 ms and again at 90 ms, both
    // rows show 40.
    for (const ServerModel& m : list)
      pings.emplace(m.id, m.measuredLatencyMs);
    return pings;
  }

  // Fastest first, with locations without a measured latency (0 or less) at the end: 0, 80, 30
  // becomes 30, 80, 0. The sort is stable, so equal and unmeasured ones keep the catalog's order.
  static std::vector<ServerModel> byLatency(const catalog::ServersState& state) {
    std::vector<ServerModel> list = state.eligible();
    const std::unordered_map<std::string, std::int64_t> pings = pingsOf(list);
    std::stable_sort(list.begin(), list.end(), [&](const ServerModel& a, const ServerModel& b) {
      const std::int64_t pa = pings.at(a.id);
      const std::int64_t pb = pings.at(b.id);
      if ((pa > 0) != (pb > 0)) return pa > 0;
      // Two unmeasured locations compare as equal (false both ways), which the sort needs for a
      // consistent order.
      return pa > 0 && pa < pb;
    });
    return list;
  }

  async::Future<int> locations(bool asJson) {
    auto self = shared_from_this();
    const catalog::ServersState state = co_await loadedCatalog();
    const std::vector<ServerModel> list = byLatency(state);
    const std::unordered_map<std::string, std::int64_t> pings = pingsOf(list);
    if (list.empty()) {
      // The reason goes to standard error, so that with --json standard output still holds a
      // valid, empty array for the script that reads it.
      io_.err << nothingToOffer(state) << "\n";
      if (asJson) io_.out << "[]\n";
      co_return kExitFailed;
    }
    if (asJson) {
      json::Json out = json::Json::array();
      for (const ServerModel& m : list) {
        const std::int64_t ping = pings.at(m.id);
        // An unmeasured latency is null here, not 0, so that a reader cannot take it for the
        // fastest; the table shows a dash instead.
        out.push_back({{"id", m.id},
                       {"country_code", m.countryCode},
                       {"country", m.countryName},
                       {"city", m.city},
                       {"latency_ms", ping > 0 ? json::Json(ping) : json::Json(nullptr)}});
      }
      io_.out << out.dump(2) << "\n";
      co_return kExitOk;
    }
    for (const ServerModel& m : list) {
      const std::int64_t ping = pings.at(m.id);
      // Padding comes after oneLine, so an escape counts with the six characters it takes on
      // screen.
      io_.out << padded(m.id, 8) << ' ' << padded(oneLine(m.countryCode), 3) << ' '
              << padded(oneLine(m.city + ", " + m.countryName), 40) << ' '
              << (ping > 0 ? std::to_string(ping) + " ms" : "—") << '\n';
    }
    co_return kExitOk;
  }

  // ---- connect and disconnect ----------------------------------------------------------------

  // Prints every change of the connection's state and every new activity line from now on.
  void follow() {
    // In a session, connect and disconnect come here again; a second pair of subscriptions would
    // print each change twice.
    if (following_) return;
    following_ = true;
    // The state and the newest log line of this moment are the baseline: what happened earlier is
    // not printed.
    lastWord_ = stateWord(container_.read(connection::vpnProvider));
    stateSub_ = container_.listen(connection::vpnProvider,
                                  [this](const VpnState*, const VpnState& next) { onState(next); });
    const std::vector<VpnLogEntry> log = container_.read(connection::vpnEventLogProvider);
    if (!log.empty()) newestLine_ = log.front();
    logSub_ = container_.listen(connection::vpnEventLogProvider,
                                [this](const std::vector<VpnLogEntry>*,
                                       const std::vector<VpnLogEntry>& next) { onLog(next); });
  }

  void onState(const VpnState& next) {
    // Comes before the test of the word, since a block on traffic can begin without the word
    // changing. It can only raise the flag; lowering it is left to judge.
    if (next.status != VpnStatus::disconnected || next.networkBlocked) g_tunnelMayBeUp = true;
    const std::string word = stateWord(next);
    // A change that leaves the word alone, such as a new exit address while connected, prints
    // nothing.
    if (word == lastWord_) return;
    lastWord_ = word;
    io_.out << "State: " << word;
    if (next.currentServer) io_.out << " · " << placeOf(*next.currentServer);
    if (next.status == VpnStatus::connected && next.exitIp != connection::kNoExitIp) {
      io_.out << " · exit " << next.exitIp;
    }
    io_.out << "\n" << std::flush;
  }

  void onLog(const std::vector<VpnLogEntry>& next) {
    std::size_t fresh = 0;
    // The list has its newest entry first, so this counts the entries ahead of the last one seen.
    // When that one is no longer in the list, or none was seen yet, the whole list counts as new.
    while (fresh < next.size() && !(newestLine_ && next[fresh].message == newestLine_->message &&
                                    next[fresh].time == newestLine_->time)) {
      ++fresh;
    }
    // Backwards, to print in order of time: after B, a list of D, C, B, A gives fresh = 2 and
    // prints C, then D.
    for (std::size_t i = fresh; i > 0; --i)
      io_.out << next[i - 1].timeStr() << "  " << oneLine(next[i - 1].message) << "\n";
    // An empty list leaves the old mark in place.
    if (!next.empty()) newestLine_ = next.front();
    io_.out << std::flush;
  }

  // Where the connection stands at the end of a command, and what is said about it.
  struct Outcome {
    int code;
    bool failed;  // said on standard error
    std::string text;
  };

  // The order of the cases matters: recovery comes before the plain status, and the last two
  // returns rely on the connection being fully down. wantConnected says which end the command was
  // after, so the same state can be a success or a failure.
  Outcome judge(bool wantConnected) {
    const VpnState state = container_.read(connection::vpnProvider);
    // Disconnected is not enough: while traffic is still blocked, normal network access is not
    // back and the code must not be 0 or 1.
    const bool clean = state.status == VpnStatus::disconnected && !state.networkBlocked;
    g_tunnelMayBeUp = !clean;
    if (state.recoveryRequired()) {
      return {kExitRecovery, true,
              "Recovery required" +
                  (state.connectError ? ": " + oneLine(*state.connectError) : std::string(".")) +
                  "\nThe service may still hold a tunnel or block traffic. To restore normal "
                  "network access, run: " +
                  disconnectCommand() + "\n"};
    }
    if (state.status == VpnStatus::connected) {
      // Still connected is success after connect (0) and failure after disconnect (1); the
      // sentence is the same for both.
      return {wantConnected ? kExitOk : kExitFailed, false,
              "Connected to " +
                  (state.currentServer ? placeOf(*state.currentServer) : std::string("the VPN")) +
                  ". The tunnel stays up after this program ends; to end it, run: " +
                  disconnectCommand() + "\n"};
    }
    // What is left here is a connection on its way up or down, or one that is down with traffic
    // still blocked.
    if (!clean) {
      return {kExitRecovery, true,
              "The connection has not settled; a tunnel may still come up. To end it, run: " +
                  disconnectCommand() + "\n"};
    }
    if (wantConnected) {
      return {kExitFailed, true,
              "Not connected" +
                  (state.connectError ? ": " + oneLine(*state.connectError) : std::string(".")) +
                  "\n"};
    }
    return {kExitOk, false, "Disconnected. Normal network access is restored.\n"};
  }

  int report(const Outcome& o) {
    (o.failed ? io_.err : io_.out) << o.text;
    // Kept so that the end of a session does not repeat the same sentence.
    lastReported_ = o.text;
    return o.code;
  }

  // Says where the connection stands at the end of a command, and how to end a tunnel that may
  // still be up.
  int outcome(bool wantConnected) { return report(judge(wantConnected)); }

  // Checks the service link, as the window program does at start; when it cannot be made, says
  // why and what to do.
  async::Future<void> checkLink() {
    // Prints a reason or nothing and throws nothing on to its caller: the exit code is decided
    // elsewhere.
    auto self = shared_from_this();
    try {
      (void)co_await service::checkServiceReadiness(
          container_.read(service::desktopVpnServiceProvider));
    } catch (const service::ReadinessException& e) {
      io_.err << "The QuillmereVPN service cannot be reached: "
              << explainReadiness(e, container_.read(servicePlacesProvider)) << ". "
              << readinessAdvice(e.failure(), container_.read(servicePlacesProvider)) << "\n";
    } catch (...) {
      // Not a failure of the link itself; the command's outcome says what happened.
    }
  }

  // Awaited before a connection is made, so that it uses the stored settings. A failure is
  // reported but does not stop the command.
  async::Future<void> loadSettings() {
    auto self = shared_from_this();
    try {
      co_await container_.read(settings::settingsProvider.notifier())->load();
    } catch (...) {
      io_.err << "Settings could not be read; the defaults apply.\n";
    }
  }

  async::Future<int> connect(std::optional<std::string> id) {
    auto self = shared_from_this();
    // Before the first wait, so that changes during loading and connecting are printed too.
    follow();
    co_await loadSettings();
    const catalog::ServersState catalog = co_await loadedCatalog();
    std::shared_ptr<connection::VpnNotifier> controller = vpn();
    std::optional<ServerModel> target;
    if (id) {
      for (const ServerModel& m : catalog.eligible()) {
        if (m.id == *id) target = m;
      }
      if (!target) {
        // With a catalog that failed to load, a missing ID proves nothing, so the message says
        // that it could not be checked instead of calling it ineligible.
        if (std::optional<std::string> problem = catalogProblem(catalog)) {
          io_.err << "Location " << *id << " cannot be checked. " << *problem << "\n";
        } else {
          io_.err << "Location " << *id
                  << " is not among the eligible locations; see: " << io_.program << " locations\n";
        }
        co_return kExitFailed;
      }
    } else if (controller->state().status == VpnStatus::connected) {
      target = controller->state().currentServer;
    } else {
      // The choice comes back through the state's current server; when that is empty, there was
      // nothing to choose from.
      co_await controller->chooseDefaultLocation();
      target = controller->state().currentServer;
      if (!target) {
        io_.err << nothingToOffer(catalog) << "\n";
        co_return kExitFailed;
      }
    }
    // Raised before the request goes out, so that a caller who asks during the wait is told that a
    // tunnel may exist.
    g_tunnelMayBeUp = true;
    co_await controller->connect(*target);
    // kExitFailed here means fully down and not connected. Just then is the link checked again for
    // a reason; the recovery text already says what to do.
    const int code = outcome(true);
    // The controller's own word does not say why the link failed.
    if (code == kExitFailed) co_await checkLink();
    co_return code;
  }

  async::Future<int> disconnect() {
    auto self = shared_from_this();
    follow();
    // Without a usable service link no disconnect can be sent or confirmed: say why, and what
    // would make it possible, instead of sending the user round to this same command.
    std::optional<service::ReadinessException> unreachable;
    try {
      (void)co_await service::checkServiceReadiness(
          container_.read(service::desktopVpnServiceProvider));
    } catch (const service::ReadinessException& e) {
      // Kept beyond the handler, since the message below needs both its explanation and its
      // advice.
      unreachable = e;
    } catch (...) {
      // Any other failure: the disconnect below tries the link again and reports its outcome.
    }
    if (unreachable) {
      io_.err << "Disconnect not possible: "
              << explainReadiness(*unreachable, container_.read(servicePlacesProvider)) << ".\n"
              << "Only the service can end a tunnel or lift a hold on traffic that it left in "
                 "place. "
              << readinessAdvice(unreachable->failure(), container_.read(servicePlacesProvider))
              << "\n";
      // Nothing was sent, but a tunnel or a block may still be in place, so this is the recovery
      // code and not a plain failure.
      co_return kExitRecovery;
    }
    // Stays raised until outcome finds the connection down with traffic free again.
    g_tunnelMayBeUp = true;
    co_await vpn()->disconnect();
    co_return outcome(false);
  }

  // ---- update --------------------------------------------------------------------------------

  // The window program's update check, with its rules and build settings.
  async::Future<int> update() {
    auto self = shared_from_this();
    // Comes first, so the installed version is shown even when the check fails.
    io_.out << "Version: " << build::kAppVersion << " (build " << build::kAppBuild << ")\n";
    const std::string baseUrl = container_.read(catalog::apiBaseUrlProvider);
    std::shared_ptr<platform::HttpTransport> transport;
    // The reason if a transport exists but the check gives no result; when the transport itself
    // cannot be made, its exception's text replaces this.
    std::string why = "no usable answer came from " + baseUrl + "/app/version";
    try {
      transport = container_.read(platform::httpTransportProvider);
    } catch (const std::exception& e) {
      why = e.what();
    }
    update::UpdateInfo info = update::UpdateInfo::fallback();
    // Without a transport no request is made and the fallback is judged below as it stands.
    if (transport) info = co_await update::checkForUpdate(transport, baseUrl);
    if (info.checkUnavailable) {
      io_.err << "The update check is unavailable right now: " << why << ". Try again later.\n";
      co_return kExitFailed;
    }
    // Being up to date and having an update waiting both give exit code 0; a script has to read
    // the text to tell them apart.
    if (!info.updateAvailable) {
      io_.out << "You’re up to date.\n";
      co_return kExitOk;
    }
    io_.out << "Update available: version " << oneLine(info.version)
            << (info.isForced ? " (required)" : " (optional)") << "\n"
            << (info.isForced ? "This update is required. Download it from the QuillmereVPN "
                                "website and run it to update."
                              : "Download it from the QuillmereVPN website and run it. Your "
                                "settings are kept.")
            << "\nDownload: " << oneLine(info.downloadUrl) << "\n";
    co_return kExitOk;
  }

  // ---- session -------------------------------------------------------------------------------

  async::Future<int> session() {
    auto self = shared_from_this();
    follow();
    // As the window program does at start: once the service link's check has settled, settle
    // the state from the service's own.
    // When it fails the reconciliation finds no status (recovery required); it says why first.
    co_await checkLink();
    co_await vpn()->reconcileServiceState();
    // The session's exit code is that of its last connect, switch or disconnect. After a failed
    // connect (1), a successful status leaves it at 1.
    int last = kExitOk;
    while (true) {
      io_.out << std::flush;
      // Waiting here does not stop the listeners set up by follow(), which print between commands.
      // No line means the end of input and ends the session as quit does.
      const std::optional<std::string> line = co_await io_.input->nextLine();
      if (!line) break;
      const std::vector<std::string> words = split(*line);
      if (words.empty() || words[0].starts_with("#")) continue;
      const std::string& command = words[0];
      const std::vector<std::string> rest(words.begin() + 1, words.end());
      if (command == "quit" || command == "exit") break;
      if (command == "help") {
        io_.out << sessionHelp();
        continue;
      }
      if (command == "wait") {
        int seconds = 0;
        // Anything but one argument that starts with a number of 0 or more is refused, and the
        // session goes on.
        if (rest.size() != 1 || std::sscanf(rest[0].c_str(), "%d", &seconds) != 1 || seconds < 0) {
          io_.err << "wait takes a number of seconds\n";
          continue;
        }
        // A wait that leaves the event loop running, so that state changes and log lines appear
        // during it.
        co_await async::delay(std::chrono::seconds(seconds));
        continue;
      }
      // runCommand does not know this word and would have it reported as unknown.
      if (command == "session") {
        io_.err << "Already in a session\n";
        continue;
      }
      const std::optional<int> code = co_await runCommand(command, rest);
      if (!code) {
        io_.err << "Unknown command: " << command << " (help lists the commands)\n";
        continue;
      }
      if (command == "connect" || command == "switch" || command == "disconnect") {
        last = *code;
      }
    }
    const VpnState state = container_.read(connection::vpnProvider);
    // Settled and down: there is nothing to add, and the last command's code stands. In the other
    // cases the user has to hear what is left behind.
    const bool clean = state.status == VpnStatus::disconnected && !state.networkBlocked;
    if (!clean) {
      // Said again only when it changed since the last command said it.
      const Outcome end = judge(state.status == VpnStatus::connected);
      if (end.text != lastReported_) {
        io_.out << "End of session.\n";
        report(end);
      }
      // Recovery outranks the last command's code, since the state may have worsened after that
      // command ended. A tunnel that is simply up leaves the code alone.
      if (end.code == kExitRecovery) co_return end.code;
    }
    co_return last;
  }

  // Lists what session and runCommand accept between them, so a command added to either needs its
  // line here.
  static std::string sessionHelp() {
    return "Commands, one a line:\n"
           "  status              the service's readiness and status\n"
           "  locations [--json]  the eligible locations with their latency\n"
           "  connect [ID]        connect, or switch while connected\n"
           "  switch ID           switch to another location\n"
           "  disconnect          disconnect and confirm that network access is restored\n"
           "  update              check for a newer release\n"
           "  wait SECONDS        follow the session for a while\n"
           "  quit                end the session (a tunnel stays up)\n";
  }

  // Not owned: the container has to outlive the run and its subscriptions.
  providers::ProviderContainer& container_;
  // Has to stay above io_, which refers to its streams.
  std::unique_ptr<TerminalStreams> terminal_;
  CliIo io_;
  bool following_ = false;
  std::string lastWord_;
  std::optional<VpnLogEntry> newestLine_;
  std::string lastReported_;  // the last outcome said
  // The callbacks use this object's streams and last-seen marks. Declared last, the subscriptions
  // are the first members to be destroyed.
  providers::ProviderSubscription stateSub_;
  providers::ProviderSubscription logSub_;
};

}  // namespace

// Goes to standard output when asked for and to standard error after a usage error. The exit codes
// described in it are those that judge and the commands return, so they have to change together.
std::string usage() {
  return std::string("Usage: ") + kProgramName +
         " [--debug] COMMAND\n"
         "\n"
         "Commands:\n"
         "  status              the service's readiness (with the reason when it is not ready)\n"
         "                      and the service's own status of the tunnel\n"
         "  locations [--json]  the eligible locations with their latency\n"
         "  connect [ID]        connect to location ID, or to the default location (the last\n"
         "                      one used, else the fastest); prints each change until the\n"
         "                      connection settles\n"
         "  disconnect          disconnect; succeeds only when the service confirms that normal\n"
         "                      network access is restored\n"
         "  update              check for a newer release, as the window program does; exit\n"
         "                      code 1 when the check is unavailable\n"
         "  session             read these commands (and switch ID, wait SECONDS, quit) one a\n"
         "                      line from standard input, following the live session meanwhile\n"
         "  --help              this text\n"
         "\n"
         "--debug writes the diagnostics of the service link and the controller to standard\n"
         "error, for support.\n"
         "\n"
         "Exit codes: 0 success; 1 failed, normal network access stands; 2 usage error;\n"
         "3 recovery required: a tunnel or the service's protection may still hold traffic,\n"
         "run the disconnect command.\n"
         "A tunnel stays up when this program ends; the disconnect command ends it.\n";
}

async::Future<int> runCli(providers::ProviderContainer& container, std::vector<std::string> args,
                          CliIo io) {
  // Shared ownership is required, because the coroutines call shared_from_this.
  auto cli = std::make_shared<Cli>(container, io);
  const int code = co_await cli->run(std::move(args));
  // The client's buffers go first: flushing the caller's streams before them would leave the last
  // text waiting.
  cli->flush();
  io.out << std::flush;
  io.err << std::flush;
  co_return code;
}

// False until a command raises the flag; it stays true after a successful connect, since the
// tunnel outlasts the program.
bool tunnelMayBeUp() {
  return g_tunnelMayBeUp;
}

}  // namespace quillmere::cli
