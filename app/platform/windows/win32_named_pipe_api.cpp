/*
 * Forwards pipe calls to kernel32 and keeps the Win32 code of the latest failure for lastError().
 * A handle from createFile belongs to the caller, who passes it to the other calls and finally to
 * closeHandle. Reads and writes pass no OVERLAPPED, so the handle must not be opened with
 * FILE_FLAG_OVERLAPPED, and a caller that must not block on a read peeks first.
 */
#include "platform/windows/win32_named_pipe_api.h"

#include "platform/windows/win32_handles.h"

namespace quillmere::platform {

namespace {

HANDLE toHandle(PipeHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

// Names are copied unit by unit from char16_t to wchar_t, which keeps UTF-16 intact only while
// both have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

}  // namespace

// Must directly follow the failed call, before another Win32 call can replace the thread's error
// code.
bool Win32NamedPipeApi::fail() {
  lastError_ = ::GetLastError();
  return false;
}

PipeHandle Win32NamedPipeApi::createFile(const std::u16string& name, std::uint32_t desiredAccess,
                                         std::uint32_t shareMode, std::uint32_t creationDisposition,
                                         std::uint32_t flagsAndAttributes) {
  const std::wstring wide(name.begin(), name.end());
  HANDLE handle = ::CreateFileW(wide.c_str(), desiredAccess, shareMode, nullptr,
                                creationDisposition, flagsAndAttributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail();
    return kInvalidPipeHandle;
  }
  lastError_ = ERROR_SUCCESS;
  return static_cast<PipeHandle>(reinterpret_cast<std::intptr_t>(handle));
}

bool Win32NamedPipeApi::peekNamedPipe(PipeHandle handle, std::uint32_t* totalBytesAvailable) {
  DWORD available = 0;
  // On failure the caller's count is left untouched.
  if (!::PeekNamedPipe(toHandle(handle), nullptr, 0, nullptr, &available, nullptr)) return fail();
  *totalBytesAvailable = available;
  return true;
}

bool Win32NamedPipeApi::readFile(PipeHandle handle, void* buffer, std::uint32_t bytesToRead,
                                 std::uint32_t* bytesRead) {
  DWORD read = 0;
  // The count is handed over even on failure: a message-mode pipe reports ERROR_MORE_DATA as a
  // failure although the buffer holds valid bytes.
  const BOOL ok = ::ReadFile(toHandle(handle), buffer, bytesToRead, &read, nullptr);
  *bytesRead = read;
  return ok ? true : fail();
}

bool Win32NamedPipeApi::writeFile(PipeHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                                  std::uint32_t* bytesWritten) {
  DWORD written = 0;
  const BOOL ok = ::WriteFile(toHandle(handle), buffer, bytesToWrite, &written, nullptr);
  *bytesWritten = written;
  return ok ? true : fail();
}

bool Win32NamedPipeApi::closeHandle(PipeHandle handle) {
  return ::CloseHandle(toHandle(handle)) ? true : fail();
}

bool Win32NamedPipeApi::getNamedPipeServerProcessId(PipeHandle handle, std::uint32_t* processId) {
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(toHandle(handle), &pid)) return fail();
  *processId = pid;
  return true;
}

}  // namespace quillmere::platform
