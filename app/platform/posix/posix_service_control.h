// The service registry on Linux. The service's runtime folder, owned by the service's account and
// writable by nobody else, holds its pid file (owned by that account too): the service is running
// while that process lives, and its account reads "LocalSystem" while the process runs as the
// service's account. Any doubt (a missing or foreign-owned file or folder, a stale pid, a read
// error) makes the query fail or report the service stopped.
#pragma once

#include <optional>
#include <set>

#include "platform/posix/posix_service_location.h"
#include "platform/service_control.h"

namespace quillmere::platform {

class PosixServiceControl final : public ServiceControl {
 public:
  explicit PosixServiceControl(PosixServiceLocation location = {});

  async::Future<bool> queryRunning(const std::u16string& serviceName) override;
  ScHandle openSCManager(std::uint32_t desiredAccess) override;
  ScHandle openService(ScHandle manager, const std::u16string& serviceName,
                       std::uint32_t desiredAccess) override;
  bool queryServiceStatusEx(ScHandle service, std::uint32_t infoLevel, std::uint8_t* buffer,
                            std::uint32_t bufferSize, std::uint32_t* bytesNeeded) override;
  bool queryServiceConfig(ScHandle service, QueryServiceConfigRecord* buffer,
                          std::uint32_t bufferSize, std::uint32_t* bytesNeeded) override;
  bool closeServiceHandle(ScHandle handle) override;
  std::uint32_t lastError() const override { return lastError_; }

 private:
  struct Process {
    std::uint32_t pid = 0;  // 0: not running
    bool runsAsService = false;
  };
  bool folderIsTrusted();
  // The live service process; none with lastError() set when the facts cannot be trusted.
  std::optional<Process> serviceProcess();
  bool isService(ScHandle handle);

  PosixServiceLocation location_;
  std::set<ScHandle> managers_;
  std::set<ScHandle> services_;
  ScHandle next_ = 1;
  std::uint32_t lastError_ = 0;
};

}  // namespace quillmere::platform
