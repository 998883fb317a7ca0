/*
 * Turns changes of the connection state into activity log lines. build() listens to vpnProvider
 * and hands each pair of records to eventLogLines, which works from its arguments alone; log()
 * then puts each line in front of the list. A disconnect spans two changes, so disconnectFrom_
 * carries the record before it from the first change to the second.
 */
#include "connection/vpn_event_log.h"

#include <cstdio>
#include <ctime>

namespace quillmere::connection {

namespace {

std::string cityOf(const VpnState& state) {
  return state.currentServer ? state.currentServer->city : std::string("server");
}

std::tm localTime(std::time_t seconds) {
  std::tm parts{};
#ifdef _WIN32
  // The two platforms take the arguments in opposite order; both fill the caller's struct instead
  // of a shared buffer.
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  return parts;
}

}  // namespace

std::string VpnLogEntry::timeStr() const {
  const std::tm parts = localTime(std::chrono::system_clock::to_time_t(time));
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::vector<std::string> eventLogLines(const VpnState& previous, const VpnState& next,
                                       const VpnState* disconnectFrom) {
  std::vector<std::string> lines;
  // Going connected, disconnecting, disconnected, the last change is judged against the connected
  // record and so writes "VPN disconnected"; when it began from connecting, it writes the
  // cancelled or ended line.
  const VpnState& origin = previous.status == VpnStatus::disconnecting && disconnectFrom != nullptr
                               ? *disconnectFrom
                               : previous;
  if (next.status == VpnStatus::connecting && previous.status != VpnStatus::connecting) {
    lines.push_back("Connecting to " + cityOf(next) + "…");
  }
  if (next.status == VpnStatus::connected && previous.status != VpnStatus::connected) {
    lines.push_back("OpenVPN handshake complete");
    lines.push_back("Tunnel established · " + cityOf(next));
    if (next.activeDnsProtection) lines.push_back("Validated tunnel DNS protection active");
    if (next.activeKillSwitch) lines.push_back("Kill switch armed");
  }
  if (next.status == VpnStatus::disconnected && origin.status == VpnStatus::connected) {
    lines.push_back("VPN disconnected · " + cityOf(origin));
  }
  if (next.status == VpnStatus::disconnected && origin.status == VpnStatus::connecting) {
    lines.push_back(next.connectError ? "Connection attempt ended before a verified tunnel"
                                      : "Connection cancelled");
  }
  if (next.connectError && next.connectError != previous.connectError) {
    // Without a line break find gives npos, and substr keeps the whole message.
    lines.push_back("Error: " + next.connectError->substr(0, next.connectError->find('\n')));
  }
  if (next.status == VpnStatus::connected && previous.status == VpnStatus::connected) {
    const std::string before = previous.currentServer ? previous.currentServer->id : std::string();
    const std::string after = next.currentServer ? next.currentServer->id : std::string();
    if (before != after) lines.push_back("Re-routed → " + cityOf(next));
  }
  return lines;
}

std::vector<VpnLogEntry> VpnEventLogNotifier::build(providers::Ref& ref) {
  ref.listen(vpnProvider, [this](const VpnState* previous, const VpnState& next) {
    if (previous == nullptr) return;
    // The lines are made before disconnectFrom_ changes: the step to disconnected still needs the
    // record that the reset below drops.
    const std::vector<std::string> lines =
        eventLogLines(*previous, next, disconnectFrom_ ? &*disconnectFrom_ : nullptr);
    if (next.status != VpnStatus::disconnecting) {
      disconnectFrom_.reset();
    } else if (previous->status != VpnStatus::disconnecting) {
      disconnectFrom_ = *previous;
    }
    // Each line goes in front, so the last of a batch ends up newest.
    for (const std::string& line : lines)
      log(line);
  });
  return {};
}

void VpnEventLogNotifier::log(const std::string& text) {
  const std::vector<VpnLogEntry>& entries = state();
  // Only the newest line is compared: A, B, A gives three entries, A, A gives one.
  if (!entries.empty() && entries.front().message == text) return;
  std::vector<VpnLogEntry> next;
  next.reserve(std::min(entries.size() + 1, kEventLogLimit));
  next.push_back({async::EventLoop::current().clock().wallNow(), text});
  for (const VpnLogEntry& entry : entries) {
    if (next.size() >= kEventLogLimit) break;
    next.push_back(entry);
  }
  setState(std::move(next));
}

}  // namespace quillmere::connection
