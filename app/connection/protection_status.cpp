/*
 * Reduces the connection state, a feature's live flag and its setting to one status by taking the
 * first rule that matches, then gives the word for that status.
 */
#include "connection/protection_status.h"

namespace quillmere::connection {

ProtectionStatus protectionStatus(const VpnState& state, bool active, bool configured) {
  if (state.connectError && state.networkBlocked) return ProtectionStatus::error;
  if (state.status == VpnStatus::connecting) return ProtectionStatus::connecting;
  // The live flag counts only while connected; in another status a flag still set falls through to
  // the setting.
  if (state.status == VpnStatus::connected && active) return ProtectionStatus::active;
  if (configured) return ProtectionStatus::configured;
  return ProtectionStatus::available;
}

std::string_view protectionStatusLabel(ProtectionStatus status) {
  switch (status) {
    case ProtectionStatus::available:
      return "Available";
    case ProtectionStatus::configured:
      return "Configured";
    case ProtectionStatus::connecting:
      return "Connecting";
    case ProtectionStatus::active:
      return "Active";
    case ProtectionStatus::error:
      return "Error";
  }
  return "Available";
}

}  // namespace quillmere::connection
