// The service pipe on Windows: kernel32, called as the port states.
#pragma once

#include "platform/named_pipe_api.h"

namespace quillmere::platform {

// Keeps no handle of its own, so destroying the object closes nothing. One error value serves all
// handles and has no lock: read it right after the call that failed.
class Win32NamedPipeApi final : public NamedPipeApi {
 public:
  PipeHandle createFile(const std::u16string& name, std::uint32_t desiredAccess,
                        std::uint32_t shareMode, std::uint32_t creationDisposition,
                        std::uint32_t flagsAndAttributes) override;
  bool peekNamedPipe(PipeHandle handle, std::uint32_t* totalBytesAvailable) override;
  bool readFile(PipeHandle handle, void* buffer, std::uint32_t bytesToRead,
                std::uint32_t* bytesRead) override;
  bool writeFile(PipeHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                 std::uint32_t* bytesWritten) override;
  bool closeHandle(PipeHandle handle) override;
  bool getNamedPipeServerProcessId(PipeHandle handle, std::uint32_t* processId) override;
  std::uint32_t lastError() const override { return lastError_; }

 private:
  // Returns false so that a method can record the error and return in one statement.
  bool fail();
  // Reset to 0 only by a successful createFile; the other calls leave an older code standing when
  // they succeed.
  std::uint32_t lastError_ = 0;
};

}  // namespace quillmere::platform
