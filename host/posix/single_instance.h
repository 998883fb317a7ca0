// One copy per user on Linux: a lock on the user's runtime folder itself, held for the whole run,
// and a local socket in it on which the first copy hears later starts. A later start tells the
// first copy its executable's path and ends; the first copy comes forward only when the path is its
// own. The kernel drops the lock with its process, so the lock of a copy that died is taken over.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::host {

inline constexpr const char* kSocketFileName = "desktop.sock";
// How long a later start may take to send its path.
inline constexpr std::chrono::milliseconds kActivationDeadline{200};

// $XDG_RUNTIME_DIR/quillmerevpn, or /tmp/quillmerevpn-<uid> without one. Created with mode 0700;
// used only when it is this user's own folder, not a link, and closed to others.
std::filesystem::path defaultInstanceFolder();

class SingleInstance {
 public:
  enum class Role { first, second, failed };

  // Takes the lock in `folder` (created when missing; refused unless it is this user's and closed
  // to others). The first copy listens on the socket; a later one sends `ownPath` to it.
  SingleInstance(std::filesystem::path folder, std::string ownPath);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  // Why the copy cannot run (Role::failed), as the end of "QuillmereVPN cannot start: …".
  const std::string& failure() const { return failure_; }
  // The first copy's listening socket, for the event loop to watch; -1 otherwise.
  int listenDescriptor() const { return listen_; }
  // Accepts the starts waiting on the socket and reads, without waiting, what each has sent so
  // far; true when one of them finished sending this copy's own path, so the window is to come
  // forward. A start that has not sent its whole path by kActivationDeadline after it was
  // accepted, or sends more than a path, is dropped. `now` is a reading of the steady clock.
  bool serviceActivations(std::chrono::steady_clock::time_point now);
  bool serviceActivations() { return serviceActivations(std::chrono::steady_clock::now()); }
  // True while an accepted start has not finished sending: the caller services them again soon.
  bool activationsPending() const { return !peers_.empty(); }

 private:
  struct Peer {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string message;
  };

 private:
  std::filesystem::path folder_;
  std::string ownPath_;
  Role role_ = Role::failed;
  std::string failure_;
  int lock_ = -1;
  int listen_ = -1;
  std::vector<Peer> peers_;
};

// The path of the running executable (/proc/self/exe), or empty.
std::string currentExecutablePath();

}  // namespace quillmere::host
