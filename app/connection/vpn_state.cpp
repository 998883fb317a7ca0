/*
 * Names the connection states and builds each new connection record from an old one plus a set of
 * changes. The source record stays as it was, since the changes go into a copy.
 */
#include "connection/vpn_state.h"

namespace quillmere::connection {

std::string_view vpnStatusName(VpnStatus status) {
  switch (status) {
    case VpnStatus::disconnected:
      return "disconnected";
    case VpnStatus::connecting:
      return "connecting";
    case VpnStatus::connected:
      return "connected";
    case VpnStatus::disconnecting:
      return "disconnecting";
    case VpnStatus::unverified:
      return "unverified";
  }
  // Reached only by a value outside the enumerators, such as a cast integer. Without a default
  // label, a compiler can warn when a new enumerator has no name here.
  return "unknown";
}

std::vector<double> zeroSeries() {
  return std::vector<double>(kSeriesLength, 0.0);
}

VpnState VpnState::copyWith(Changes c) const {
  VpnState next = *this;
  if (c.status) next.status = *c.status;
  // Moving is fine here because `c` is this call's own parameter, taken by value.
  if (c.currentServer) next.currentServer = std::move(*c.currentServer);
  if (c.sessionDuration) next.sessionDuration = *c.sessionDuration;
  if (c.downloadMbps) next.downloadMbps = *c.downloadMbps;
  if (c.uploadMbps) next.uploadMbps = *c.uploadMbps;
  if (c.downSeries) next.downSeries = std::move(*c.downSeries);
  if (c.upSeries) next.upSeries = std::move(*c.upSeries);
  if (c.sessionDownloadedBytes) next.sessionDownloadedBytes = *c.sessionDownloadedBytes;
  if (c.sessionUploadedBytes) next.sessionUploadedBytes = *c.sessionUploadedBytes;
  if (c.livePingMs) next.livePingMs = *c.livePingMs;
  if (c.exitIp) next.exitIp = std::move(*c.exitIp);
  // Assigned without a test, unlike its neighbours: a copy that sets only `hopCount` also drops
  // the earlier error text.
  next.connectError = std::move(c.connectError);
  if (c.jitter) next.jitter = *c.jitter;
  if (c.hopCount) next.hopCount = *c.hopCount;
  if (c.packetLoss) next.packetLoss = *c.packetLoss;
  if (c.networkBlocked) next.networkBlocked = *c.networkBlocked;
  if (c.activeKillSwitch) next.activeKillSwitch = *c.activeKillSwitch;
  if (c.activeDnsProtection) next.activeDnsProtection = *c.activeDnsProtection;
  return next;
}

}  // namespace quillmere::connection
