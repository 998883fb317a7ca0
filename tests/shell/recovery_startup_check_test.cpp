// The sign-in recovery check in virtual time, against the fake pipe and service registry.
#include <gtest/gtest.h>

#include <chrono>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "service_fakes.h"
#include "shell/recovery_startup_check.h"

namespace quillmere::shell {
namespace {

using namespace std::chrono_literals;
using service::testing::FakeLink;
using service::testing::line;

// Runs shouldOpenAfterSignIn on a virtual clock and checks its answer, the number of attempts and
// that no pipe stays open. The check gets its bridges from factory(), which makes a new one for
// each attempt and keeps it for inspection. Tests script the service through `link`, either with a
// status or with a stopped service, then advance the loop by exact amounts, so minutes of retrying
// take no real time.
struct RecoveryCheckTest : ::testing::Test {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  FakeLink link;
  int attempts = 0;
  // Holding the bridges keeps them alive after the check has dropped them, so a closed pipe shows
  // that the check closed it, not that the bridge was destroyed.
  std::vector<std::shared_ptr<service::VpnServiceBridge>> bridges;

  BridgeFactory factory() {
    return [this] {
      ++attempts;
      bridges.push_back(link.makeBridge());
      return bridges.back();
    };
  }
  // A service whose status reports `state` and `protection`.
  void serviceReports(const std::string& state, bool protection) {
    json::Json status = service::testing::goodStatus();
    status["state"] = state;
    status["protection_active"] = protection;
    link.answerStatusWith(status);
  }
  void expectEveryPipeClosed() {
    for (const auto& bridge : bridges)
      EXPECT_FALSE(bridge->pipe()->isConnected());
  }
};

TEST_F(RecoveryCheckTest, AnsweringServiceDecidesAfterOneAttempt) {
  struct Case {
    const char* state;
    bool protection;
    bool open;
  };
  // Active protection or the ERROR state opens the window. CONNECTED without protection does not,
  // so the state alone is not enough.
  const Case cases[] = {
      {"DISCONNECTED", false, false}, {"CONNECTED", false, false}, {"DISCONNECTED", true, true},
      {"CONNECTED", true, true},      {"ERROR", false, true},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the count and the kept bridges start afresh for each.
    attempts = 0;
    bridges.clear();
    serviceReports(c.state, c.protection);
    auto open = shouldOpenAfterSignIn(factory());
    // One second is less than the three between attempts, so an answer by now came from the first.
    loop.advance(1s);
    ASSERT_TRUE(open.isCompleted()) << c.state;
    EXPECT_EQ(open.get(), c.open) << c.state << " protection " << c.protection;
    EXPECT_EQ(attempts, 1);
    expectEveryPipeClosed();
  }
}

TEST_F(RecoveryCheckTest, StoppedServiceIsAskedEveryThreeSecondsUntilAFailurePastTheDeadline) {
  link.services->running = false;
  auto open = shouldOpenAfterSignIn(factory());
  // The last attempt within 89 s is at 87 s, which makes 87 / 3 + 1 = 30.
  loop.advance(89s);
  EXPECT_FALSE(open.isCompleted());
  EXPECT_EQ(attempts, 30) << "attempts at 0, 3, …, 87 s";
  loop.advance(4s);  // the attempt at 90 s is not past the deadline; the one at 93 s is
  ASSERT_TRUE(open.isCompleted());
  EXPECT_TRUE(open.get());
  EXPECT_EQ(attempts, 32);
  expectEveryPipeClosed();
}

TEST_F(RecoveryCheckTest, ServiceThatComesUpLateIsStillAsked) {
  link.services->running = false;
  auto open = shouldOpenAfterSignIn(factory());
  // Attempts at 0, 3, 6 and 9 s have failed by now. The service comes up at 10 s, and the fifth
  // attempt, at 12 s, gets its answer.
  loop.advance(10s);
  serviceReports("DISCONNECTED", false);
  link.services->running = true;
  loop.advance(5s);
  ASSERT_TRUE(open.isCompleted());
  EXPECT_FALSE(open.get());
  EXPECT_EQ(attempts, 5);
}

TEST_F(RecoveryCheckTest, StatusWithoutAnAnswerIsAFailedAttemptAndIsRetried) {
  // Greeted and ready, but the STATUS asked for afterwards never comes: the bridge gives up and the
  // attempt counts as failed.
  int statuses = 0;
  link.reply = [&statuses](const json::Json& c) -> std::string {
    if (c.value("cmd", "") != "STATUS") return {};
    // Odd requests are answered and even ones are not. An attempt uses one of each, first while
    // getting ready and then for the check itself, so the pattern fits every new attempt.
    return ++statuses % 2 == 1 ? line(service::testing::goodStatus()) : std::string();
  };
  auto open = shouldOpenAfterSignIn(factory());
  loop.advance(120s);
  ASSERT_TRUE(open.isCompleted());
  EXPECT_TRUE(open.get());
  // No exact count here, because the bridge's own wait for the missing answer lengthens each
  // attempt.
  EXPECT_GT(attempts, 1);
  expectEveryPipeClosed();
}

}  // namespace
}  // namespace quillmere::shell
