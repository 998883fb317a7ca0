/*
 * Acts as the client end of a Windows named pipe over a Unix stream socket. createFile turns the
 * pipe name into a socket file in the runtime folder and connects; the handle it returns is the
 * descriptor itself, remembered in open_. The other calls check their handle there before they
 * touch the system. Failures are translated from errno to Win32 codes in lastError_, to be read
 * before the next call overwrites it. The sockets do not block, so writeFile does its own waiting
 * with poll.
 */
#include "platform/posix/posix_named_pipe_api.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text/text.h"
#include "platform/win32_codes.h"

namespace quillmere::platform {

namespace {

constexpr char16_t kPipePrefix[] = u"\\\\.\\pipe\\";

// The socket's file name of a pipe name, or empty when the name is not one of a local pipe.
std::string socketName(const std::u16string& pipeName) {
  const std::u16string prefix(kPipePrefix);
  if (pipeName.size() <= prefix.size() || pipeName.compare(0, prefix.size(), prefix) != 0) {
    return {};
  }
  const std::string name = text::fromUtf16(std::u16string_view(pipeName).substr(prefix.size()));
  // The rest must be a single file name: a separator or ".." could lead out of the runtime folder,
  // and a NUL would cut the path short in the system call.
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return {};
  }
  return name;
}

std::uint32_t connectError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:  // a socket file nobody serves: the pipe does not exist
      return win32::kErrorFileNotFound;
    // A non-blocking connect gives EAGAIN when the server's queue of pending connections is full,
    // which is the counterpart of a busy pipe.
    case EAGAIN:
      return win32::kErrorPipeBusy;
    case EACCES:
    case EPERM:
      return win32::kErrorAccessDenied;
    case ENAMETOOLONG:
      return win32::kErrorBadPathname;
    case ENOMEM:
    case ENOBUFS:
      return win32::kErrorNotEnoughMemory;
    default:
      return win32::kErrorGenFailure;
  }
}

std::uint32_t transferError(int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
      return win32::kErrorBrokenPipe;
    case EBADF:
      return win32::kErrorInvalidHandle;
    default:
      return win32::kErrorGenFailure;
  }
}

}  // namespace

PosixNamedPipeApi::PosixNamedPipeApi(PosixServiceLocation location)
    : location_(std::move(location)) {}

PosixNamedPipeApi::~PosixNamedPipeApi() {
  for (PipeHandle handle : open_)
    ::close(static_cast<int>(handle));
}

// Keeps stale or foreign numbers away from the system calls, and sets the error itself so that
// callers just return false.
bool PosixNamedPipeApi::owns(PipeHandle handle) {
  if (open_.count(handle) != 0) return true;
  lastError_ = win32::kErrorInvalidHandle;
  return false;
}

PipeHandle PosixNamedPipeApi::createFile(const std::u16string& name, std::uint32_t desiredAccess,
                                         std::uint32_t shareMode, std::uint32_t creationDisposition,
                                         std::uint32_t /*flagsAndAttributes*/) {
  const std::string file = socketName(name);
  if (file.empty()) {
    lastError_ = win32::kErrorBadPathname;
    return kInvalidPipeHandle;
  }
  // Both access rights are required, and other access bits are ignored. Read access alone, for
  // example, fails with kErrorInvalidParameter.
  if ((desiredAccess & (win32::kGenericRead | win32::kGenericWrite)) !=
          (win32::kGenericRead | win32::kGenericWrite) ||
      shareMode != 0 || creationDisposition != win32::kOpenExisting) {
    lastError_ = win32::kErrorInvalidParameter;
    return kInvalidPipeHandle;
  }
  const std::string path = (location_.runtimeDir / file).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with a 108-byte sun_path, a path of 107 bytes passes and one
  // of 108 is refused.
  if (path.size() >= sizeof(address.sun_path)) {
    lastError_ = win32::kErrorBadPathname;
    return kInvalidPipeHandle;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    lastError_ = connectError(errno);
    return kInvalidPipeHandle;
  }
  int result = 0;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // Translated before the close below, which may change errno.
    lastError_ = connectError(errno);
    ::close(fd);
    return kInvalidPipeHandle;
  }
  open_.insert(fd);
  lastError_ = win32::kErrorSuccess;
  return fd;
}

// Counts the waiting bytes first, so data sent by a server that has since gone is still reported
// and can be read. Only an empty queue is examined for a lost server. On failure the total is left
// unwritten.
bool PosixNamedPipeApi::peekNamedPipe(PipeHandle handle, std::uint32_t* totalBytesAvailable) {
  if (!owns(handle)) return false;
  const int fd = static_cast<int>(handle);
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0) {
    lastError_ = transferError(errno);
    return false;
  }
  if (waiting > 0) {
    *totalBytesAvailable = static_cast<std::uint32_t>(waiting);
    return true;
  }
  // Nothing waiting: tell an idle socket from one whose server has gone.
  pollfd p{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    lastError_ = transferError(errno);
    return false;
  }
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char probe = 0;
    // MSG_PEEK leaves the byte in the queue for readFile. A result of 0 means the server has
    // closed its end. A byte that arrives only now is still reported as 0 waiting, and the next
    // peek counts it.
    const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      lastError_ = win32::kErrorBrokenPipe;
      return false;
    }
  }
  *totalBytesAvailable = 0;
  return true;
}

// Does not wait: an empty queue fails with kErrorNoData, so a read loop peeks first. Ask for at
// least one byte, since a result of 0 from recv is taken as the end of the stream. Fewer bytes
// than asked for still count as success.
bool PosixNamedPipeApi::readFile(PipeHandle handle, void* buffer, std::uint32_t bytesToRead,
                                 std::uint32_t* bytesRead) {
  *bytesRead = 0;
  if (!owns(handle)) return false;
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(handle), buffer, bytesToRead, MSG_DONTWAIT);
    if (n > 0) {
      *bytesRead = static_cast<std::uint32_t>(n);
      return true;
    }
    if (n == 0) {
      lastError_ = win32::kErrorBrokenPipe;
      return false;
    }
    if (errno == EINTR) continue;
    lastError_ =
        (errno == EAGAIN || errno == EWOULDBLOCK) ? win32::kErrorNoData : transferError(errno);
    return false;
  }
}

bool PosixNamedPipeApi::writeFile(PipeHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                                  std::uint32_t* bytesWritten) {
  *bytesWritten = 0;
  if (!owns(handle)) return false;
  const int fd = static_cast<int>(handle);
  const auto* bytes = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  // If 60 of 100 bytes are taken, the next round sends 40 from offset 60. The caller's count is
  // updated each time, so after a failure it tells how much was handed over.
  while (done < bytesToWrite) {
    // Without MSG_NOSIGNAL, writing to a closed socket would raise SIGPIPE, which by default ends
    // the process, instead of returning EPIPE.
    const ssize_t n = ::send(fd, bytes + done, bytesToWrite - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::uint32_t>(n);
      *bytesWritten = done;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A synchronous write waits until the service takes the bytes.
      pollfd p{fd, POLLOUT, 0};
      // Waits without a limit, so a server that stays connected but stops reading holds up the
      // calling thread. A hang-up also ends the poll, and the next send then reports it.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
        lastError_ = transferError(errno);
        return false;
      }
      continue;
    }
    // A server that has gone gives kErrorNoData here, but kErrorBrokenPipe when reading or
    // peeking.
    lastError_ = (n < 0 && (errno == EPIPE || errno == ECONNRESET)) ? win32::kErrorNoData
                                                                    : transferError(errno);
    return false;
  }
  lastError_ = win32::kErrorSuccess;
  return true;
}

bool PosixNamedPipeApi::closeHandle(PipeHandle handle) {
  if (!owns(handle)) return false;
  // Forgotten at once, because the system may give the same number to the next file opened.
  open_.erase(handle);
  ::close(static_cast<int>(handle));
  return true;
}

bool PosixNamedPipeApi::getNamedPipeServerProcessId(PipeHandle handle, std::uint32_t* processId) {
  if (!owns(handle)) return false;
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials) || credentials.pid <= 0) {
    lastError_ = transferError(errno);
    return false;
  }
  // A server running under another user is refused although its process id is known, and processId
  // stays unwritten.
  if (credentials.uid != location_.serviceUid) {
    lastError_ = win32::kErrorAccessDenied;
    return false;
  }
  *processId = static_cast<std::uint32_t>(credentials.pid);
  return true;
}

}  // namespace quillmere::platform
