// Child programs on Windows: CreateProcessW with a quoted command line (never a command shell),
// the program resolved to a full path in the system folders first, its output collected by
// polling anonymous pipes from the event loop, so no thread is started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/async/timer.h"
#include "platform/process_runner.h"

namespace quillmere::platform {

class Win32ProcessRunner final : public ProcessRunner {
 public:
  Win32ProcessRunner();
  ~Win32ProcessRunner() override;
  Win32ProcessRunner(const Win32ProcessRunner&) = delete;
  Win32ProcessRunner& operator=(const Win32ProcessRunner&) = delete;

  async::Future<ProcessResult> run(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   std::optional<async::Duration> timeout) override;
  bool startDetached(const std::string& program,
                     const std::vector<std::string>& arguments) override;

  // The command line CommandLineToArgvW splits back into exactly `arguments`.
  static std::wstring commandLine(const std::vector<std::wstring>& arguments);

 private:
  struct Run;
  void pump();
  void finish(const std::shared_ptr<Run>& run);

  std::vector<std::shared_ptr<Run>> runs_;
  async::Timer poll_;
};

}  // namespace quillmere::platform
