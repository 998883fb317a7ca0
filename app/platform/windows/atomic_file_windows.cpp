/*
 * Replaces files whole on Windows: the bytes go to a temporary file beside the target, are flushed
 * to disk, and a rename then puts that file in the target's place, so the target is never seen
 * half written. The temporary's name ends in the process id, and isTemporaryFileOf recognises that
 * same form, so the two must change together. FileLock holds an exclusive lock on a file from
 * construction to destruction, and two helpers find and create the user's folder.
 */
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/atomic_file.h"

namespace quillmere::platform {

namespace {

[[noreturn]] void fail(const std::string& step, DWORD error) {
  throw std::runtime_error(step + ": Win32 error " + std::to_string(error));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : handle_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  // Closes at most once: the member is emptied first, so a later call, the destructor's included,
  // does nothing and returns true.
  bool close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temporary =
      target.wstring() + L".tmp-" + std::to_wstring(GetCurrentProcessId());
  // Always a new file of our own: whatever stands at the name (a file left by a killed process
  // with this id, or a link planted there) is removed, never written through.
  const auto create = [&] {
    return CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE created = create();
  if (created == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
      DeleteFileW(temporary.c_str())) {
    created = create();
  }
  Handle file(created);
  if (file.get() == INVALID_HANDLE_VALUE)
    fail("Cannot create " + temporary.string(), GetLastError());
  try {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const std::size_t rest = bytes.size() - written;
      // WriteFile counts in 32 bits, so large contents go in pieces of at most 1 GiB: 2.5 GiB
      // takes at least three calls. Empty contents skip the loop and leave an empty file.
      const DWORD chunk = rest > 0x40000000u ? 0x40000000u : static_cast<DWORD>(rest);
      DWORD done = 0;
      if (!WriteFile(file.get(), bytes.data() + written, chunk, &done, nullptr)) {
        fail("Cannot write " + temporary.string(), GetLastError());
      }
      written += done;
    }
    if (!FlushFileBuffers(file.get())) fail("Cannot flush " + temporary.string(), GetLastError());
    // Must come before the rename: the file was opened with no sharing, so moving it while the
    // handle is open would fail.
    if (!file.close()) fail("Cannot close " + temporary.string(), GetLastError());
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      fail("Cannot replace " + target.string(), GetLastError());
    }
  } catch (...) {
    file.close();
    DeleteFileW(temporary.c_str());
    throw;
  }
}

// Compares file names only, not folders: for settings.json, settings.json.tmp-4120 matches, while
// settings.json.tmp- and settings.json.tmp-41a do not.
bool isTemporaryFileOf(const std::filesystem::path& target,
                       const std::filesystem::path& candidate) {
  const std::wstring prefix = target.filename().wstring() + L".tmp-";
  const std::wstring name = candidate.filename().wstring();
  return name.size() > prefix.size() && name.starts_with(prefix) &&
         name.find_first_not_of(L"0123456789", prefix.size()) == std::wstring::npos;
}

FileLock::FileLock(const std::filesystem::path& lockFile)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))) {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  if (file == INVALID_HANDLE_VALUE) fail("Cannot open " + lockFile.string(), GetLastError());
  OVERLAPPED whole{};
  // Waits until another holder lets go, since no fail-at-once flag is given.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    // Read before CloseHandle can change it; the handle is closed by hand because the destructor
    // does not run when the constructor throws.
    const DWORD error = GetLastError();
    CloseHandle(file);
    fail("Cannot lock " + lockFile.string(), error);
  }
}

FileLock::~FileLock() {
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED whole{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

void createPrivateFolders(const std::filesystem::path& folder) {
  // Folders under the user's profile inherit its access list, which is the user's alone.
  std::error_code ignored;
  // A failure is not reported here and shows only when the folder is used.
  std::filesystem::create_directories(folder, ignored);
}

std::filesystem::path userApplicationFolder() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || appData[0] == L'\0') {
    throw std::runtime_error("No application data folder for this user");
  }
  return std::filesystem::path(appData) / L"QuillmereVPN";
}

}  // namespace quillmere::platform
