// The word shown for one protection feature (kill switch, DNS leak protection).
#pragma once

#include <string_view>

#include "connection/vpn_state.h"

namespace quillmere::connection {

// Shown by name with the first letter in capitals; the order is the declaration order.
enum class ProtectionStatus { available, configured, connecting, active, error };

// `active` is the state's flag for the feature (activeKillSwitch or activeDnsProtection),
// `configured` the user's setting for it.
ProtectionStatus protectionStatus(const VpnState& state, bool active, bool configured);

// "Available", "Configured", "Connecting", "Active", "Error".
std::string_view protectionStatusLabel(ProtectionStatus status);

}  // namespace quillmere::connection
