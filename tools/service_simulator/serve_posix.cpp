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

#include "simulator.h"

namespace quillmere::simulator {

namespace {

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
  stopRequested = 1;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pid that belonged to a process that has ended.
pid_t stalePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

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

}  // namespace

int serve(const Options& options) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, onStopSignal);
  std::signal(SIGINT, onStopSignal);

  const std::filesystem::path dir(options.dir);
  const std::string socketPath = (dir / "QuillmereVPN.v2").string();
  const std::string pidPath = (dir / "service.pid").string();

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || socketPath.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "service_simulator: cannot create the socket\n");
    return 2;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ::unlink(socketPath.c_str());
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 16) != 0) {
    std::fprintf(stderr, "service_simulator: cannot listen on %s: %s\n", socketPath.c_str(),
                 std::strerror(errno));
    return 2;
  }
  ::chmod(socketPath.c_str(), 0666);

  if (options.pidFile != "none") {
    const pid_t pid = options.pidFile == "stale" ? stalePid() : ::getpid();
    if (!writePidFile(pidPath, pid)) {
      std::fprintf(stderr, "service_simulator: cannot write %s\n", pidPath.c_str());
      return 2;
    }
  }
  if (options.runAsUid) {
    const gid_t group = static_cast<gid_t>(*options.runAsUid);
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.runAsUid) != 0) {
      std::fprintf(stderr, "service_simulator: cannot switch to uid %u\n", *options.runAsUid);
      return 2;
    }
  }

  Recorder recorder(options.record);
  Simulator simulator(options, recorder);
  simulator.tick(nowMs());
  recorder.line("listening " + std::to_string(::getpid()));

  std::map<int, int> clients;  // fd -> connection
  std::set<int> readShut;      // connections that no longer read: only written to
  while (stopRequested == 0 && !simulator.shouldExit(nowMs())) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (const auto& entry : clients) {
      fds.push_back({entry.first, static_cast<short>(readShut.count(entry.first) ? 0 : POLLIN), 0});
    }
    int timeout = 50;
    if (auto next = simulator.nextDue()) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(*next - nowMs(), 0, 50));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    if ((fds[0].revents & POLLIN) != 0) {
      for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        clients[client] = simulator.accept(nowMs());
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const int fd = fds[i].fd;
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n > 0) {
        simulator.receive(clients[fd], std::string(buffer, static_cast<std::size_t>(n)), nowMs());
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        simulator.closed(clients[fd]);
        readShut.erase(fd);
        ::close(fd);
        clients.erase(fd);
      }
    }
    simulator.tick(nowMs());
    for (auto it = clients.begin(); it != clients.end();) {
      bool close = false;
      for (const Output& output : simulator.due(it->second, nowMs())) {
        if (!output.bytes.empty()) {
          std::size_t sent = 0;
          while (sent < output.bytes.size()) {
            const ssize_t n = ::send(it->first, output.bytes.data() + sent,
                                     output.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
              if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{it->first, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
              }
              break;
            }
            sent += static_cast<std::size_t>(n);
          }
        }
        if (output.shutdownRead) {
          ::shutdown(it->first, SHUT_RD);
          readShut.insert(it->first);
        }
        if (output.close) close = true;
      }
      if (close) {
        simulator.closed(it->second);
        readShut.erase(it->first);
        ::close(it->first);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }

  for (const auto& entry : clients) {
    simulator.closed(entry.second);
    ::close(entry.first);
  }
  ::close(listener);
  ::unlink(socketPath.c_str());
  if (options.pidFile != "none" && !options.runAsUid) ::unlink(pidPath.c_str());
  return 0;
}

}  // namespace quillmere::simulator
