#include "host/posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quillmere::host {

namespace {

constexpr std::size_t kMaxPathMessage = 4096;

// Fails when the path and its terminator do not fit: Linux gives sun_path 108 bytes, so 107
// characters are the most.
bool fillAddress(const std::filesystem::path& socket, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = socket.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// The folder must be this user's own folder (not a link) and closed to group and others. Why it
// cannot be used, or empty.
std::string prepareFolder(const std::filesystem::path& folder) {
  const std::string where = "its runtime folder " + folder.string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return where + " cannot be made (" + std::strerror(errno) + ")";
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return where + " cannot be read (" + std::strerror(errno) + ")";
  if (S_ISLNK(info.st_mode)) return where + " is a link, not a folder";
  if (!S_ISDIR(info.st_mode)) return where + " is not a folder";
  if (info.st_uid != ::geteuid()) return where + " belongs to another user";
  if ((info.st_mode & 077) != 0) return where + " is open to other users";
  return {};
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer an error instead of a signal that would end the process. A
    // send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path defaultInstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute path is used; otherwise the user id in the name keeps users apart under /tmp.
  if (runtime != nullptr && runtime[0] == '/')
    return std::filesystem::path(runtime) / "quillmerevpn";
  return std::filesystem::path("/tmp") / ("quillmerevpn-" + std::to_string(::geteuid()));
}

std::string currentExecutablePath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

SingleInstance::SingleInstance(std::filesystem::path folder, std::string ownPath)
    : folder_(std::move(folder)), ownPath_(std::move(ownPath)) {
  failure_ = prepareFolder(folder_);
  if (!failure_.empty()) return;
  const std::filesystem::path socketPath = folder_ / kSocketFileName;
  sockaddr_un address{};
  if (!fillAddress(socketPath, address)) {
    failure_ = "its runtime folder's path " + folder_.string() + " is too long";
    return;
  }

  // The lock is held on the folder itself: no file in it can be removed to make a second copy
  // think it is the first.
  lock_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock_ < 0) {
    failure_ = "its runtime folder " + folder_.string() + " cannot be opened (" +
               std::strerror(errno) + ")";
    return;
  }
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    // Another copy holds the lock: tell it our path, and end.
    role_ = Role::second;
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer >= 0) {
      if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        (void)writeAll(peer, ownPath_ + "\n");
      ::close(peer);
    }
    return;
  }

  // First copy. A socket file left by a copy that died is replaced.
  ::unlink(socketPath.c_str());
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0 ||
      ::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_, 8) != 0) {
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
  }
  // Without the socket the copy still runs alone; later starts then end without activating it.
  role_ = Role::first;
}

SingleInstance::~SingleInstance() {
  for (const Peer& peer : peers_)
    ::close(peer.fd);
  if (listen_ >= 0) {
    ::close(listen_);
    ::unlink((folder_ / kSocketFileName).c_str());
  }
  if (lock_ >= 0) ::close(lock_);
}

bool SingleInstance::serviceActivations(std::chrono::steady_clock::time_point now) {
  if (listen_ < 0) return false;
  // New starts: only this user's own processes may ask.
  while (true) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    peers_.push_back({fd, now + kActivationDeadline, {}});
  }
  // What each has sent so far, read without waiting.
  bool activate = false;
  std::erase_if(peers_, [&](Peer& peer) {
    bool finished = false;
    while (!finished) {
      char buffer[512];
      const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n > 0) peer.message.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = peer.message.find('\n');
      if (end != std::string::npos) {
        activate = activate || peer.message.compare(0, end, ownPath_) == 0;
        finished = true;
      }
      if (n <= 0 || peer.message.size() > kMaxPathMessage) finished = true;
    }
    if (!finished && now < peer.deadline) return false;
    ::close(peer.fd);
    return true;
  });
  return activate;
}

}  // namespace quillmere::host
