// In-memory ProcessRunner for tests: records every call and answers from a script.
#pragma once

#include <deque>
#include <map>

#include "core/async/timer.h"
#include "platform/process_runner.h"

namespace quillmere::platform {

// Stands in for real processes: run and startDetached first record the call, then draw the next
// scripted answer for that program. The two share one queue per program, so a detached start uses
// up an answer too. Delayed results and time-outs are timers that settle one shared completer,
// which means the loop behind them has to advance before a future from run completes.
class FakeProcessRunner final : public ProcessRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> arguments;
    // Empty when the caller set no limit, and for detached starts.
    std::optional<async::Duration> timeout;
    bool detached = false;
  };
  // How one run answers: after `after` of loop time, with `result`; or never; or failing to start.
  struct Answer {
    ProcessResult result;
    async::Duration after{0};
    bool never = false;
    bool failToStart = false;
  };

  // Answers for `program`, used in order; the last one repeats.
  void script(const std::string& program, std::vector<Answer> answers) {
    // Replaces what was left of an earlier script for the program.
    scripts_[program] = std::deque<Answer>(answers.begin(), answers.end());
  }
  void answer(const std::string& program, int exitCode, std::string output = {}) {
    script(program, {Answer{ProcessResult{exitCode, std::move(output), {}}}});
  }

  async::Future<ProcessResult> run(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   std::optional<async::Duration> timeout) override {
    calls_.push_back({program, arguments, timeout, false});
    Answer a = next(program);
    if (a.failToStart)
      return async::Future<ProcessResult>::failure(StateError("Cannot start " + program));
    async::Completer<ProcessResult> done;
    if (!a.never) {
      pending_.push_back(
          async::Timer::once(a.after, [done, result = a.result] { done.complete(result); }));
    }
    if (timeout) {
      // Runs beside the answer's timer, so the shorter delay decides the outcome: an answer after
      // 5 seconds under a limit of 3 ends as a TimeoutError. A "never" answer without a limit
      // stays pending.
      pending_.push_back(async::Timer::once(
          *timeout, [done] { done.completeError(TimeoutError("Process timed out")); }));
    }
    keepAlive_.push_back(done);
    return done.future();
  }

  bool startDetached(const std::string& program,
                     const std::vector<std::string>& arguments) override {
    calls_.push_back({program, arguments, std::nullopt, true});
    return !next(program).failToStart;
  }

  const std::vector<Call>& calls() const { return calls_; }

 private:
  Answer next(const std::string& program) {
    auto found = scripts_.find(program);
    // A program without a script, or with an empty one, succeeds with exit code 0 and no output.
    if (found == scripts_.end() || found->second.empty()) return Answer{ProcessResult{0, {}, {}}};
    Answer a = found->second.front();
    // Keeps the last answer in place. With answers A and B, the calls get A, B, B and so on.
    if (found->second.size() > 1) found->second.pop_front();
    return a;
  }

  std::map<std::string, std::deque<Answer>> scripts_;
  std::vector<Call> calls_;
  std::vector<async::Timer> pending_;
  std::vector<async::Completer<ProcessResult>> keepAlive_;  // "never" answers stay pending
};

}  // namespace quillmere::platform
