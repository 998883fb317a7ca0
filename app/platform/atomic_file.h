// Replacing a file's content atomically: the bytes go to a temporary file beside it, are flushed to
// the disk, and the temporary file is renamed over the target. Processes that share a file take a
// FileLock around each read-change-write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillmere::platform {

// Throws std::runtime_error (with the cause) when any step fails; the target is then unchanged and
// the temporary file is removed.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The temporary files that writeFileAtomically names beside `target`: "<name>.tmp-<process id>".
// A process killed before its rename leaves one behind.
bool isTemporaryFileOf(const std::filesystem::path& target, const std::filesystem::path& candidate);

// An exclusive lock between processes on `lockFile` (created when missing, never removed), held
// until the object is destroyed: flock on Linux, LockFileEx on Windows. The constructor waits until
// the lock is granted and throws std::runtime_error when the file cannot be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  std::intptr_t handle_;
};

// The per-user folder for the application's data: %APPDATA%\QuillmereVPN on Windows,
// $XDG_CONFIG_HOME/quillmerevpn (or ~/.config/quillmerevpn) elsewhere. Not created here.
std::filesystem::path userApplicationFolder();

}  // namespace quillmere::platform
