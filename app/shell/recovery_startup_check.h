// The sign-in start's question: does the service need the user? Each attempt uses a bridge of its
// own over a new pipe client, never the facade's, and disposes of it when the attempt ends.
#pragma once

#include <functional>
#include <memory>

#include "core/async/future.h"
#include "service/vpn_service_bridge.h"

namespace quillmere::shell {

inline constexpr async::Duration kRecoveryDeadline = std::chrono::seconds(90);
inline constexpr async::Duration kRecoveryRetryDelay = std::chrono::seconds(3);

// A new bridge over a new pipe client.
using BridgeFactory = std::function<std::shared_ptr<service::VpnServiceBridge>()>;

// True when the window is to open: the service reports "ERROR", or its protection is active, or
// it could not be reached and verified before the deadline (90 seconds of wall-clock time, taken
// once and looked at only after a failed attempt). Attempts are 3 seconds apart.
async::Future<bool> shouldOpenAfterSignIn(BridgeFactory makeBridge);

}  // namespace quillmere::shell
