// Replacing a file's content atomically: the bytes go to a temporary file beside it, are flushed to
// the disk, and the temporary file is renamed over the target. Processes that share a file take a
// FileLock around each read-change-write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillmere::platform {

// Throws std::runtime_error (with the cause) when any step fails; the target is then unchanged and
// the temporary file is removed. The temporary file is always created new and never through a
// link; the lock file below is never opened through one either.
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

// Creates `folder` and its missing parents, closed to other users (mode 0700 on Linux; on Windows
// the profile's own access list). Existing folders are left as they are; failures are left to the
// file operations that follow.
void createPrivateFolders(const std::filesystem::path& folder);

// The per-user folder for the application's data: %APPDATA%\QuillmereVPN on Windows,
// $XDG_CONFIG_HOME/quillmerevpn (or ~/.config/quillmerevpn) elsewhere. Not created here.
std::filesystem::path userApplicationFolder();

}  // namespace quillmere::platform
