// The service pipe on Linux: the pipe name "\\.\pipe\NAME" is the Unix-domain stream socket NAME in
// the service's runtime folder. The calls keep their Win32 meanings and error codes.
#pragma once

#include <set>

#include "platform/named_pipe_api.h"
#include "platform/posix/posix_service_location.h"

namespace quillmere::platform {

class PosixNamedPipeApi final : public NamedPipeApi {
 public:
  explicit PosixNamedPipeApi(PosixServiceLocation location = {});
  ~PosixNamedPipeApi() override;
  PosixNamedPipeApi(const PosixNamedPipeApi&) = delete;
  PosixNamedPipeApi& operator=(const PosixNamedPipeApi&) = delete;

  // Connects without waiting: a missing or unserved socket is kErrorFileNotFound, a full backlog
  // kErrorPipeBusy.
  PipeHandle createFile(const std::u16string& name, std::uint32_t desiredAccess,
                        std::uint32_t shareMode, std::uint32_t creationDisposition,
                        std::uint32_t flagsAndAttributes) override;
  // The bytes waiting; a socket whose server has closed it fails with kErrorBrokenPipe.
  bool peekNamedPipe(PipeHandle handle, std::uint32_t* totalBytesAvailable) override;
  bool readFile(PipeHandle handle, void* buffer, std::uint32_t bytesToRead,
                std::uint32_t* bytesRead) override;
  // Blocks until every byte is written; a closed server end is kErrorNoData.
  bool writeFile(PipeHandle handle, const void* buffer, std::uint32_t bytesToWrite,
                 std::uint32_t* bytesWritten) override;
  // Closes only handles this adapter opened.
  bool closeHandle(PipeHandle handle) override;
  // The peer of the socket (SO_PEERCRED), only when it runs as the service's account; otherwise
  // kErrorAccessDenied.
  bool getNamedPipeServerProcessId(PipeHandle handle, std::uint32_t* processId) override;
  std::uint32_t lastError() const override { return lastError_; }

 private:
  bool owns(PipeHandle handle);

  PosixServiceLocation location_;
  std::set<PipeHandle> open_;
  std::uint32_t lastError_ = 0;
};

}  // namespace quillmere::platform
