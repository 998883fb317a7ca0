// The Linux ProcessRunner with real child programs.
#include <gtest/gtest.h>

#include <chrono>

#include "core/async/steady_event_loop.h"
#include "core/errors.h"
#include "platform/posix/posix_process_runner.h"

namespace quillmere::platform {
namespace {

using std::chrono::seconds;

struct ProcessRunnerTest : ::testing::Test {
  async::SteadyEventLoop loop;
  PosixProcessRunner runner;

  // The future completes only while the loop runs, so the loop is driven until then. A failed run
  // makes get() throw, which is why the test of a missing program does not use this helper.
  ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) {
    auto done = runner.run(program, arguments, seconds(30));
    EXPECT_TRUE(loop.runUntil([&] { return done.isCompleted(); }, seconds(30)));
    return done.get();
  }
};

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // printf repeats its format for each argument, so five arguments give five pieces, and the empty
  // last one leaves only its bar, hence the two bars at the end.
  const ProcessResult result = run("printf", {"%s|", "a b", "c;d", "$(id)", "*", ""});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "a b|c;d|$(id)|*||");
}

TEST_F(ProcessRunnerTest, ExitCodesAndErrorOutputAreReported) {
  EXPECT_EQ(run("false", {}).exitCode, 1);
  const ProcessResult listing = run("ls", {"/qm-no-such-folder"});
  EXPECT_NE(listing.exitCode, 0);
  EXPECT_FALSE(listing.standardError.empty());
  EXPECT_TRUE(listing.standardOutput.empty());
}

TEST_F(ProcessRunnerTest, AProgramThatCannotStartFailsWithStateError) {
  // The failure arrives in the future, while startDetached further down reports it as false.
  auto done = runner.run("qm-no-such-program", {}, std::nullopt);
  loop.runUntil([&] { return done.isCompleted(); }, seconds(10));
  ASSERT_TRUE(done.hasError());
  EXPECT_THROW(done.get(), StateError);
  EXPECT_FALSE(runner.startDetached("qm-no-such-program", {}));
  EXPECT_TRUE(runner.startDetached("true", {}));
}

TEST_F(ProcessRunnerTest, LargeOutputIsCollectedWhole) {
  // 300000 bytes are more than a Linux pipe holds by default (65536), so the output has to be read
  // while the child is still writing.
  const ProcessResult result = run("head", {"-c", "300000", "/dev/zero"});
  EXPECT_EQ(result.standardOutput.size(), 300000u);
}

}  // namespace
}  // namespace quillmere::platform
