// The simulator's transport on Linux: a Unix-domain socket in the runtime folder, the pid file
// beside it, one poll loop for every connection.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simulator.h"

namespace quillmere::simulator {

namespace {

// Set by the signal handler and read by the loop in serve(). A handler may do little more than
// store to a volatile sig_atomic_t, so the sockets and files are cleaned up after the loop, not
// here.
volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
  stopRequested = 1;
}

// Steady clock, so due times and uptimes do not jump when the wall clock is changed.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pid that belonged to a process that has ended.
pid_t stalePid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent. The waitpid below
  // reaps the child, without which it would stay a zombie and its pid would still exist.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Writes a temporary file and renames it over the target, so a reader sees the old content or the
// new, never a part. The fchmod sets the mode again because the umask may have cut the one given
// to open.
bool writePidFile(const std::string& path, pid_t pid) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string textValue = std::to_string(pid) + "\n";
  const bool written =
      ::write(fd, textValue.data(), textValue.size()) == static_cast<ssize_t>(textValue.size());
  ::fchmod(fd, 0644);
  ::close(fd);
  return written && ::rename(temporary.c_str(), path.c_str()) == 0;
}

// The socket and the pid file of a running service.
struct Listener {
  int fd = -1;
  std::string socketPath;
  std::string pidPath;
};

bool openListener(const Options& options, Listener& l) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room in sun_path for its terminating zero. With Linux's 108 bytes, 107
  // characters still fit and 108 are refused.
  if (listener < 0 || l.socketPath.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "service_simulator: cannot create the socket\n");
    if (listener >= 0) ::close(listener);
    return false;
  }
  std::memcpy(address.sun_path, l.socketPath.c_str(), l.socketPath.size() + 1);
  ::unlink(l.socketPath.c_str());
  // bind fails if the path exists, even when no process listens there, which is why a leftover
  // socket is unlinked first. The chmod afterwards lets other users connect, since connecting
  // needs write permission on the socket file.
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0) {
    std::fprintf(stderr, "service_simulator: cannot listen on %s: %s\n", l.socketPath.c_str(),
                 std::strerror(errno));
    ::close(listener);
    return false;
  }
  ::chmod(l.socketPath.c_str(), 0666);
  l.fd = listener;

  // The pid file comes after listen, so a client that finds a newly written one can already
  // connect.
  if (options.pidFile != "none") {
    const pid_t pid = options.pidFile == "stale" ? stalePid() : ::getpid();
    if (!writePidFile(l.pidPath, pid)) {
      std::fprintf(stderr, "service_simulator: cannot write %s\n", l.pidPath.c_str());
      return false;
    }
  }
  return true;
}

// Runs on a stop command and again when serve() ends. Setting fd to -1 keeps the second call from
// closing a descriptor number that may since have been reused.
void closeListener(const Options& options, Listener& l) {
  if (l.fd >= 0) ::close(l.fd);
  l.fd = -1;
  ::unlink(l.socketPath.c_str());
  // With --run-as-uid the pid file, written before the change of user, is left in place.
  if (options.pidFile != "none" && !options.runAsUid) ::unlink(l.pidPath.c_str());
}

// Control commands from standard input, one a line.
class ControlInput {
 public:
  explicit ControlInput(bool enabled) : open_(enabled) {}
  bool open() const { return open_; }
  // Reads what is waiting; returns the complete lines.
  std::vector<std::string> read() {
    std::vector<std::string> lines;
    char buffer[4096];
    // Standard input is not made non-blocking here, so call this only after poll reports it ready,
    // and just once per report.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) {
      // End of input or a real error ends control for good. The simulator keeps running, and an
      // unfinished last line is discarded.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) open_ = false;
      return lines;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    // Text after the last newline waits for the next read: "dr" followed by "op\nst" returns
    // "drop" and keeps "st".
    for (std::size_t feed; (feed = pending_.find('\n')) != std::string::npos;) {
      lines.push_back(pending_.substr(0, feed));
      pending_.erase(0, feed + 1);
    }
    return lines;
  }

 private:
  bool open_;
  std::string pending_;
};

// Publishes the tunnel's traffic counters in the runtime folder (see kTrafficFileName): replaced
// whole, so a reader never sees half a line; removed while the tunnel is down.
class TrafficFile {
 public:
  explicit TrafficFile(const std::string& dir)
      : path_(dir + "/" + kTrafficFileName), temporary_(path_ + ".tmp") {}
  ~TrafficFile() { ::unlink(path_.c_str()); }

  void publish(const Simulator& simulator, std::int64_t now) {
    // At most one update every 250 ms, however often the loop turns. The removal after a tunnel
    // goes down can therefore lag by as much.
    if (now < nextMs_) return;
    nextMs_ = now + 250;
    const auto totals = simulator.trafficTotals(now);
    // No totals means no connected tunnel, so the file goes away instead of showing old numbers.
    if (!totals) {
      if (present_) ::unlink(path_.c_str());
      present_ = false;
      return;
    }
    const std::string line =
        std::to_string(totals->first) + " " + std::to_string(totals->second) + "\n";
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    present_ = written && ::rename(temporary_.c_str(), path_.c_str()) == 0;
  }

 private:
  std::string path_;
  std::string temporary_;
  std::int64_t nextMs_ = 0;
  bool present_ = false;
};

}  // namespace

int serve(const Options& options) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, onStopSignal);
  std::signal(SIGINT, onStopSignal);

  const std::filesystem::path dir(options.dir);
  Listener listener;
  listener.socketPath = (dir / "QuillmereVPN.v2").string();
  listener.pidPath = (dir / "service.pid").string();
  // Opened before the change of user below, so the socket and pid file are created with the
  // starting privileges. The record file is opened after it, as the new user.
  if (!openListener(options, listener)) return 2;
  if (options.runAsUid) {
    const gid_t group = static_cast<gid_t>(*options.runAsUid);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.runAsUid) != 0) {
      std::fprintf(stderr, "service_simulator: cannot switch to uid %u\n", *options.runAsUid);
      return 2;
    }
  }

  Recorder recorder(options.record);
  Simulator simulator(options, recorder);
  // The first tick starts the clock that --exit-after-s counts from.
  simulator.tick(nowMs());
  recorder.line("listening " + std::to_string(::getpid()));

  ControlInput control(options.control == "stdin");
  TrafficFile traffic(options.dir);
  std::map<int, int> clients;  // fd -> connection
  std::set<int> readShut;      // connections that no longer read: only written to
  // Tells the simulator first, then forgets and closes the descriptor. The readShut entry must go
  // too, because the kernel reuses descriptor numbers and a new client would inherit it. Returns
  // the next iterator, so callers can erase while looping.
  auto closeClient = [&](std::map<int, int>::iterator it) {
    simulator.closed(it->second);
    readShut.erase(it->first);
    ::close(it->first);
    return clients.erase(it);
  };
  while (stopRequested == 0 && !simulator.shouldExit(nowMs())) {
    std::vector<pollfd> fds;
    // Slots 0 and 1 are fixed and clients start at 2. poll skips negative descriptors, so a
    // stopped listener or a closed control input keeps its slot without shifting the others.
    fds.push_back({listener.fd, static_cast<short>(listener.fd >= 0 ? POLLIN : 0), 0});
    fds.push_back({control.open() ? STDIN_FILENO : -1, POLLIN, 0});
    for (const auto& entry : clients) {
      // A socket shut down for reading reports end of file at once. Polling it for input would
      // make the code below close a client that should still be written to.
      fds.push_back({entry.first, static_cast<short>(readShut.count(entry.first) ? 0 : POLLIN), 0});
    }
    int timeout = 50;
    if (auto next = simulator.nextDue()) {
      // Wakes for the next due output or step, 0 ms if it is overdue. The 50 ms cap bounds the
      // delay in noticing a stop signal that arrives just before poll.
      timeout = static_cast<int>(std::clamp<std::int64_t>(*next - nowMs(), 0, 50));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    if (listener.fd >= 0 && (fds[0].revents & POLLIN) != 0) {
      // The listener is non-blocking, so this takes every waiting client and ends when accept4 has
      // none left.
      for (;;) {
        const int client = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        clients[client] = simulator.accept(nowMs());
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      // A hang-up also goes through recv, so bytes sent before it are still handled. The client is
      // closed only once recv returns 0 or a real error.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const int fd = fds[i].fd;
      auto found = clients.find(fd);
      if (found == clients.end()) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n > 0) {
        simulator.receive(found->second, std::string(buffer, static_cast<std::size_t>(n)), nowMs());
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closeClient(found);
      }
    }
    if (control.open() && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      for (const std::string& command : control.read()) {
        const ControlAction action = simulator.control(command, nowMs());
        if (action == ControlAction::stopService) {
          // The socket and pid file go first: a client that sees its connection close finds the
          // service already gone.
          closeListener(options, listener);
          for (auto it = clients.begin(); it != clients.end();)
            it = closeClient(it);
        } else if (action == ControlAction::startService) {
          if (!openListener(options, listener)) return 2;
          recorder.line("listening " + std::to_string(::getpid()));
        }
      }
    }
    // Ticking after the reads and before the writes lets a CONNECT with no delay get both its
    // CONNECTING and its result in the same pass.
    simulator.tick(nowMs());
    traffic.publish(simulator, nowMs());
    for (auto it = clients.begin(); it != clients.end();) {
      bool close = false;
      for (const Output& output : simulator.due(it->second, nowMs())) {
        if (!output.bytes.empty()) {
          std::size_t sent = 0;
          while (sent < output.bytes.size()) {
            const ssize_t n = ::send(it->first, output.bytes.data() + sent,
                                     output.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
              // The client's socket buffer is full. Waits up to 100 ms for room and tries again,
              // so a line is not cut short. The loop serves no one else meanwhile.
              if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{it->first, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
              }
              // Gives up on this output only. The client stays in the map until its recv fails or
              // an output asks for a close.
              break;
            }
            sent += static_cast<std::size_t>(n);
          }
        }
        if (output.shutdownRead) {
          ::shutdown(it->first, SHUT_RD);
          readShut.insert(it->first);
        }
        // Only noted here, since closing erases the map entry the loop stands on. Outputs due in
        // the same batch are still sent first.
        if (output.close) close = true;
      }
      it = close ? closeClient(it) : std::next(it);
    }
  }

  for (const auto& entry : clients) {
    simulator.closed(entry.second);
    ::close(entry.first);
  }
  closeListener(options, listener);
  return 0;
}

}  // namespace quillmere::simulator
