#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/atomic_file.h"

namespace quillmere::platform {

namespace {

[[noreturn]] void fail(const std::string& step, int error) {
  throw std::runtime_error(step + ": " + std::strerror(error));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temporary =
      target.string() + ".tmp-" + std::to_string(static_cast<long long>(::getpid()));
  // Always a new file of our own: whatever stands at the name (a file left by a killed process
  // with this id, or a link planted there) is removed, never written through.
  constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Descriptor fd(::open(temporary.c_str(), kNewFile, 0600));
  if (fd.get() < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
    fd = Descriptor(::open(temporary.c_str(), kNewFile, 0600));
  if (fd.get() < 0) fail("Cannot create " + temporary.string(), errno);
  try {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("Cannot write " + temporary.string(), errno);
      }
      written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail("Cannot flush " + temporary.string(), errno);
    if (::close(fd.release()) != 0) fail("Cannot close " + temporary.string(), errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      fail("Cannot replace " + target.string(), errno);
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  // Make the rename itself durable; a failure here leaves a correct file behind.
  Descriptor folder(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

bool isTemporaryFileOf(const std::filesystem::path& target,
                       const std::filesystem::path& candidate) {
  const std::string prefix = target.filename().string() + ".tmp-";
  const std::string name = candidate.filename().string();
  // For "a.json", "a.json.tmp-412" matches, but "a.json.tmp-" and "a.json.tmp-4x" do not. Folders
  // are not compared.
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

FileLock::FileLock(const std::filesystem::path& lockFile)
    : handle_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  if (handle_ < 0) fail("Cannot open " + lockFile.string(), errno);
  while (::flock(static_cast<int>(handle_), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(static_cast<int>(handle_));
    fail("Cannot lock " + lockFile.string(), error);
  }
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  ::close(static_cast<int>(handle_));
}

void createPrivateFolders(const std::filesystem::path& folder) {
  // The usual case, on every write: the folder is there already (one call instead of one per
  // level).
  if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST) return;
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    // Each missing level is made closed to others; an existing one is left as it is.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::filesystem::path userApplicationFolder() {
  // A relative XDG_CONFIG_HOME is ignored, as is an unset one.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "quillmerevpn";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) home = entry->pw_dir;
  }
  if (home == nullptr) throw std::runtime_error("No home folder for this user");
  return std::filesystem::path(home) / ".config" / "quillmerevpn";
}

}  // namespace quillmere::platform
