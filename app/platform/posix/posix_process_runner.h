// Child programs on Linux: started with posix_spawnp (never through a shell), their output
// collected by polling non-blocking pipes from the event loop, so no thread is started.
#pragma once

#include <sys/types.h>

#include <memory>
#include <vector>

#include "core/async/timer.h"
#include "platform/process_runner.h"

namespace quillmere::platform {

class PosixProcessRunner final : public ProcessRunner {
 public:
  PosixProcessRunner();
  ~PosixProcessRunner() override;
  PosixProcessRunner(const PosixProcessRunner&) = delete;
  PosixProcessRunner& operator=(const PosixProcessRunner&) = delete;

  async::Future<ProcessResult> run(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   std::optional<async::Duration> timeout) override;
  bool startDetached(const std::string& program,
                     const std::vector<std::string>& arguments) override;

 private:
  struct Run;
  void pump();
  void finish(const std::shared_ptr<Run>& run);

  std::vector<std::shared_ptr<Run>> runs_;
  std::vector<pid_t> detached_;  // reaped as they end
  async::Timer poll_;
};

}  // namespace quillmere::platform
