// The service control manager on Windows (advapi32).
#pragma once

#include <memory>

#include "platform/process_runner.h"
#include "platform/service_control.h"

namespace quillmere::platform {

class Win32ServiceControl final : public ServiceControl {
 public:
  // `processes` runs sc.exe for queryRunning; without it only the other calls are available.
  explicit Win32ServiceControl(std::shared_ptr<ProcessRunner> processes = nullptr)
      : processes_(std::move(processes)) {}

  // Runs "C:\Windows\System32\sc.exe query <name>" directly (no shell); running when its output
  // contains "RUNNING". The exit code and the error output are not examined.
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
  std::shared_ptr<ProcessRunner> processes_;
  std::uint32_t lastError_ = 0;
};

}  // namespace quillmere::platform
