/*
 * Runs checkForUpdate over TLS against a simulator process and examines the UpdateInfo that comes
 * back. Each test starts a simulator with its own options, then check() waits for it to be ready
 * and drives the loop until the future completes. The simulator's log and request counts show what
 * reached the server.
 */
#include <gtest/gtest.h>

#include "../catalog/simulator_process.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_transport.h"
#include "update/update_notifier.h"

namespace quillmere::update {
namespace {

using quillmere::testing::runUntil;
using quillmere::testing::SimulatorProcess;

struct UpdateOverTls : ::testing::Test {
  static void SetUpTestSuite() { quillmere::testing::ensureQtApplication(); }
  platform::QtEventLoop loop;

  UpdateInfo check(SimulatorProcess& simulator) {
    EXPECT_TRUE(simulator.ready());
    auto info = checkForUpdate(
        std::make_shared<platform::QtHttpTransport>(simulator.certificates()), simulator.baseUrl());
    EXPECT_TRUE(runUntil([&] { return info.isCompleted(); }));
    return info.get();
  }
};

TEST_F(UpdateOverTls, TheSizeCapIsExact) {
  SimulatorProcess exact({"--version-body-size", "65536"});
  const UpdateInfo accepted = check(exact);
  EXPECT_FALSE(accepted.checkUnavailable) << exact.log();
  EXPECT_TRUE(accepted.updateAvailable);
  EXPECT_TRUE(accepted.trustedRelease);

  SimulatorProcess over({"--version-body-size", "65537"});
  EXPECT_TRUE(check(over).checkUnavailable);
}

TEST_F(UpdateOverTls, ARedirectIsNotFollowed) {
  SimulatorProcess simulator({"--fault", "redirect"});
  EXPECT_TRUE(check(simulator).checkUnavailable);
  // One hit on the first path and none on the moved one show that the redirect was received and
  // left alone.
  EXPECT_EQ(simulator.count("GET /api/v1/app/version"), 1);
  EXPECT_EQ(simulator.count("version-moved"), 0);
}

}  // namespace
}  // namespace quillmere::update
