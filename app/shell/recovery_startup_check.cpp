/*
 * Asks the service for its status, again and again until one attempt gives an answer or the
 * deadline has passed. An attempt turns every failure into an empty result, so the loop needs no
 * error handling of its own.
 */
#include "shell/recovery_startup_check.h"

#include <exception>
#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "core/log/debug_log.h"

namespace quillmere::shell {

namespace {

// The answer of one attempt, or none when it failed in any way.
async::Future<std::optional<bool>> attempt(std::shared_ptr<service::VpnServiceBridge> bridge) {
  std::optional<bool> result;
  try {
    const bool ready = co_await bridge->ensureConnected();
    if (ready) {
      const json::Json status = co_await bridge->requestStatus();
      const auto state = status.find("state");
      const auto protection = status.find("protection_active");
      const bool error = state != status.end() && state->is_string() && *state == "ERROR";
      const bool protecting =
          protection != status.end() && protection->is_boolean() && protection->get<bool>();
      // A status without either field gives false, which is still an answer and ends the retries.
      result = error || protecting;
    }
  } catch (const std::exception& e) {
    log::write("Startup", std::string("Recovery check attempt failed: ") + e.what());
  } catch (...) {
    log::write("Startup", "Recovery check attempt failed");
  }
  // Placed after the handlers so that it runs whether the attempt succeeded or threw.
  bridge->dispose();
  co_return result;
}

}  // namespace

async::Future<bool> shouldOpenAfterSignIn(BridgeFactory makeBridge) {
  async::Clock& clock = async::EventLoop::current().clock();
  const async::WallTime deadline = clock.wallNow() + kRecoveryDeadline;
  while (true) {
    std::shared_ptr<service::VpnServiceBridge> bridge = makeBridge();
    const std::optional<bool> answer = co_await attempt(std::move(bridge));
    if (answer) co_return *answer;
    // A failure at 89 seconds still earns a pause and another attempt at about 92; a failure then
    // opens the window.
    if (clock.wallNow() > deadline) co_return true;
    const async::Duration pause = kRecoveryRetryDelay;
    co_await async::delay(pause);
  }
}

}  // namespace quillmere::shell
