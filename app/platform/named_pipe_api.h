// Port: the client end of the service's named pipe, as the kernel32 calls that use it. Adapters
// keep the Win32 meanings on every platform (handles, return values, GetLastError codes), so the
// pipe client's read loop is one piece of code everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere::platform {

using PipeHandle = std::int64_t;
inline constexpr PipeHandle kInvalidPipeHandle = -1;

class NamedPipeApi {
 public:
  virtual ~NamedPipeApi() = default;

  // CreateFileW on an existing pipe: no sharing, no security attributes, no template. Returns the
  // handle, or kInvalidPipeHandle with the reason in lastError().
  virtual PipeHandle createFile(const std::u16string& name, std::uint32_t desiredAccess,
                                std::uint32_t shareMode, std::uint32_t creationDisposition,
                                std::uint32_t flagsAndAttributes) = 0;
  // PeekNamedPipe without a buffer: only the total of bytes waiting. False on failure (a pipe whose
  // server has gone reports kErrorBrokenPipe).
  virtual bool peekNamedPipe(PipeHandle handle, std::uint32_t* totalBytesAvailable) = 0;
  // ReadFile, synchronous. A closed pipe reads 0 bytes with kErrorBrokenPipe.
  virtual bool readFile(PipeHandle handle, void* buffer, std::uint32_t bytesToRead,
                        std::uint32_t* bytesRead) = 0;
  // WriteFile, synchronous; blocks until the whole buffer is written or the write fails.
  virtual bool writeFile(PipeHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                         std::uint32_t* bytesWritten) = 0;
  virtual bool closeHandle(PipeHandle handle) = 0;
  // GetNamedPipeServerProcessId: the process serving this very pipe handle.
  virtual bool getNamedPipeServerProcessId(PipeHandle handle, std::uint32_t* processId) = 0;
  // GetLastError of the calling thread, set by the calls above.
  virtual std::uint32_t lastError() const = 0;
};

}  // namespace quillmere::platform
