/*
 * Answers whether the application is registered to start at sign-in, by a means chosen at compile
 * time: a query process on Windows, a desktop entry file elsewhere. The query suspends until the
 * process has ended, while the file is read within the call and the future returned already holds
 * its value. A check that fails gives the same false as a missing registration.
 */
#include "settings/startup_service.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/log/debug_log.h"
#include "core/text/text.h"

namespace quillmere::settings {

async::Future<bool> ScheduledTaskStartupService::isEnabled() {
  // Keeps the service alive across the co_await below, even if the caller drops its last reference
  // meanwhile.
  auto self = shared_from_this();
  if (!runner_) {
    log::write("Startup", "isEnabled check failed: no process runner");
    co_return false;
  }
  int exitCode = -1;
  const std::string program = kProgram;
  const std::vector<std::string> arguments = {"/query", "/tn", "QuillmereVPN"};
  try {
    const platform::ProcessResult result = co_await runner_->run(program, arguments, std::nullopt);
    exitCode = result.exitCode;
  } catch (...) {
    log::write("Startup", "isEnabled check failed: " + describeException(std::current_exception()));
    co_return false;
  }
  co_return exitCode == 0;
}

std::filesystem::path AutostartEntryStartupService::defaultEntry() {
  std::filesystem::path config;
  // Only an absolute path counts: /cfg gives /cfg/autostart/quillmerevpn.desktop, while an empty
  // or relative value falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    config = std::filesystem::path(home) / ".config";
  }
  return config / "autostart" / "quillmerevpn.desktop";
}

async::Future<bool> AutostartEntryStartupService::isEnabled() {
  std::ifstream in(entry_);
  if (!in) return async::Future<bool>::value(false);
  // An entry with Hidden=true counts as removed.
  std::string line;
  while (std::getline(in, line)) {
    if (text::trim(line) == "Hidden=true") return async::Future<bool>::value(false);
  }
  return async::Future<bool>::value(true);
}

std::shared_ptr<StartupService> makeStartupService(
    std::shared_ptr<platform::ProcessRunner> runner) {
#ifdef _WIN32
  return std::make_shared<ScheduledTaskStartupService>(std::move(runner));
#else
  (void)runner;
  return std::make_shared<AutostartEntryStartupService>(
      AutostartEntryStartupService::defaultEntry());
#endif
}

}  // namespace quillmere::settings
