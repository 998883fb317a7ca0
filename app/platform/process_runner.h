// Port: running child programs directly with an argument list, never through a command shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"

namespace quillmere::platform {

struct ProcessResult {
  int exitCode = 0;
  std::string standardOutput;  // raw bytes as the program wrote them
  std::string standardError;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs `program` with `arguments` and completes with its exit code and output once it has ended.
  // With a `timeout`, a program still running when it passes is ended and the future fails with
  // TimeoutError. A program that cannot be started fails the future with StateError.
  virtual async::Future<ProcessResult> run(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           std::optional<async::Duration> timeout) = 0;

  // Starts `program` with `arguments` and does not wait for it; false when it cannot be started.
  virtual bool startDetached(const std::string& program,
                             const std::vector<std::string>& arguments) = 0;
};

}  // namespace quillmere::platform
