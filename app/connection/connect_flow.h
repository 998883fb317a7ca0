// One connect or switch of the connection controller, from its guards to the state it settles
// in, as named steps: guards, begin, revalidate, retarget, ready, clean slate, listen, send,
// verify the switch, and the three endings (succeed, settle an unconfirmed answer, recover from a
// failure). Every step after a wait first asks whether the flow was superseded (another connect,
// a disconnect or disposal raised the operation counter); a superseded flow stops without
// touching the state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalog/server_model.h"
#include "connection/vpn_state.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "service/desktop_vpn_models.h"
#include "settings/settings_state.h"

namespace quillmere::connection {

class VpnNotifier;

// How the service answered a CONNECT or SWITCH.
enum class ConnectAnswer {
  confirmed,   // CONNECTED (for a switch: from the new location's address)
  refused,     // ERROR
  dropped,     // DISCONNECTED
  unanswered,  // nothing within 125 seconds, or the wait was released by a disconnect
};

// The wait for the service's answer. The flow owns it; the controller knows it weakly, so that a
// disconnect can end the wait at once rather than after 125 seconds.
struct ConnectWait {
  async::Completer<ConnectAnswer> answer;
  std::optional<std::string> message;
  std::optional<std::string> ip;
  std::optional<std::string> sessionEpoch;
  bool errorProtection = false;
  async::Subscription sub;
  async::Timer deadline;

  void finish(ConnectAnswer outcome) {
    sub.cancel();
    deadline.cancel();
    answer.complete(outcome);
  }
};

class ConnectFlow : public std::enable_shared_from_this<ConnectFlow> {
 public:
  // Runs the whole flow; completes when it has ended, whichever way. Never fails.
  static async::Future<void> run(std::shared_ptr<VpnNotifier> owner, catalog::ServerModel server);

  ConnectFlow(std::shared_ptr<VpnNotifier> owner, catalog::ServerModel server);

 private:
  async::Future<void> steps();

  // Steps 1 to 6: whether the connect starts at all; sets the refusal messages.
  bool guards();
  // Step 7: takes the operation and shows the location as connecting.
  void begin();
  // Step 8, fresh connects only: a forced catalog refresh must still list the location.
  async::Future<bool> revalidate();
  // Step 9: the live session stops and the catalog's entry becomes the target.
  void retarget();
  // Steps 10 and 11, fresh connects only: the service link is ready within three attempts.
  async::Future<bool> ready();
  // Step 12, fresh connects only: the service is cleanly disconnected before anything is sent.
  async::Future<bool> cleanSlate();
  // Step 13: the subscription that takes the service's answer.
  void listen();
  // Step 14: builds the request from the settings, delivers it and awaits the answer. Throws
  // when the location became unavailable or the delivery failed.
  async::Future<ConnectAnswer> send();
  // Step 15, switches only: the service's status must show the new location.
  async::Future<bool> verifySwitch(ConnectAnswer answer);
  // Step 16: the tunnel is verified.
  void succeed();
  // Step 17: the answer was not a confirmation (or the state moved on); the status decides.
  async::Future<void> settleUnconfirmed(ConnectAnswer answer);
  // Step 19: a failure inside steps 14 and 15.
  async::Future<void> recoverFromFailure();

  bool superseded() const;

  std::shared_ptr<VpnNotifier> owner_;
  catalog::ServerModel server_;
  std::uint64_t op_ = 0;
  VpnState previous_;
  bool isSwitch_ = false;
  std::optional<catalog::ServerModel> eligible_;
  catalog::ServerModel target_;
  settings::SettingsState chosen_;
  std::shared_ptr<ConnectWait> wait_;
  std::optional<service::DesktopVpnStatusSnapshot> switchSnapshot_;
};

}  // namespace quillmere::connection
