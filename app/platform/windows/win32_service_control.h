// The service control manager on Windows (advapi32).
#pragma once

#include "platform/service_control.h"

namespace quillmere::platform {

class Win32ServiceControl final : public ServiceControl {
 public:
  // Asks the service control manager for the service's state directly; a service that is not
  // installed is not running.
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
  bool fail();
  std::uint32_t lastError_ = 0;
};

}  // namespace quillmere::platform
