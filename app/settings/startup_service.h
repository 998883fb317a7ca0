// Whether the application is registered to start at sign-in. This system only asks; it never
// creates or removes the registration.
#pragma once

#include <filesystem>
#include <memory>

#include "core/async/future.h"
#include "platform/process_runner.h"

namespace quillmere::settings {

class StartupService {
 public:
  virtual ~StartupService() = default;
  // Never fails: a check that cannot be made gives false.
  virtual async::Future<bool> isEnabled() = 0;
};

// Windows: the scheduled task "QuillmereVPN" exists when schtasks.exe, run directly, ends with
// exit code 0.
class ScheduledTaskStartupService final
    : public StartupService,
      public std::enable_shared_from_this<ScheduledTaskStartupService> {
 public:
  static constexpr const char* kProgram = "C:\\Windows\\System32\\schtasks.exe";
  explicit ScheduledTaskStartupService(std::shared_ptr<platform::ProcessRunner> runner)
      : runner_(std::move(runner)) {}
  async::Future<bool> isEnabled() override;

 private:
  std::shared_ptr<platform::ProcessRunner> runner_;
};

// Linux: the application's XDG autostart entry is present and not hidden.
class AutostartEntryStartupService final : public StartupService {
 public:
  explicit AutostartEntryStartupService(std::filesystem::path entry) : entry_(std::move(entry)) {}
  // $XDG_CONFIG_HOME/autostart/quillmerevpn.desktop, or under ~/.config.
  static std::filesystem::path defaultEntry();
  async::Future<bool> isEnabled() override;

 private:
  std::filesystem::path entry_;
};

// The service of this platform.
std::shared_ptr<StartupService> makeStartupService(std::shared_ptr<platform::ProcessRunner> runner);

}  // namespace quillmere::settings
