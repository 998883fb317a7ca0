// Port: the service control manager, as the calls that the identity proof and the running check
// make. Handles are opaque; 0 is the null handle. Failures set lastError() to a Win32 code.
#pragma once

#include <cstdint>
#include <string>

#include "core/async/future.h"

namespace quillmere::platform {

using ScHandle = std::uintptr_t;

// SERVICE_STATUS_PROCESS as QueryServiceStatusEx fills it (nine 32-bit values, 36 bytes).
struct ServiceStatusProcess {
  std::uint32_t serviceType;
  std::uint32_t currentState;
  std::uint32_t controlsAccepted;
  std::uint32_t win32ExitCode;
  std::uint32_t serviceSpecificExitCode;
  std::uint32_t checkPoint;
  std::uint32_t waitHint;
  std::uint32_t processId;
  std::uint32_t serviceFlags;
};
static_assert(sizeof(ServiceStatusProcess) == 36);

// The record QueryServiceConfigW writes at the start of its buffer; the texts it points to follow
// in the same buffer.
struct QueryServiceConfigRecord {
  std::uint32_t serviceType;
  std::uint32_t startType;
  std::uint32_t errorControl;
  char16_t* binaryPathName;
  char16_t* loadOrderGroup;
  std::uint32_t tagId;
  char16_t* dependencies;
  char16_t* serviceStartName;
  char16_t* displayName;
};
static_assert(sizeof(void*) != 8 || sizeof(QueryServiceConfigRecord) == 64);

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Whether the service is in the running state (the `sc.exe query` check). Fails when the state
  // cannot be learnt; the caller bounds the wait.
  virtual async::Future<bool> queryRunning(const std::u16string& serviceName) = 0;

  // OpenSCManagerW on the local machine's active database.
  virtual ScHandle openSCManager(std::uint32_t desiredAccess) = 0;
  virtual ScHandle openService(ScHandle manager, const std::u16string& serviceName,
                               std::uint32_t desiredAccess) = 0;
  // QueryServiceStatusEx.
  virtual bool queryServiceStatusEx(ScHandle service, std::uint32_t infoLevel, std::uint8_t* buffer,
                                    std::uint32_t bufferSize, std::uint32_t* bytesNeeded) = 0;
  // QueryServiceConfigW: with a null buffer or one too small it fails and reports the size needed.
  virtual bool queryServiceConfig(ScHandle service, QueryServiceConfigRecord* buffer,
                                  std::uint32_t bufferSize, std::uint32_t* bytesNeeded) = 0;
  virtual bool closeServiceHandle(ScHandle handle) = 0;
  virtual std::uint32_t lastError() const = 0;
};

}  // namespace quillmere::platform
