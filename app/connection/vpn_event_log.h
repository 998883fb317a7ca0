// The activity log: newest-first, time-stamped lines written from the changes of the connection
// state. At most 50 lines; it starts empty in every run and is never stored.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/vpn_notifier.h"
#include "connection/vpn_state.h"
#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"

namespace quillmere::connection {

inline constexpr std::size_t kEventLogLimit = 50;

struct VpnLogEntry {
  async::WallTime time;
  std::string message;
  // The local time of day, "09:05:07".
  std::string timeStr() const;
};

// The lines one change of the connection state writes, in the order they are written.
// `disconnectFrom` is the record a running disconnect started from: a disconnect passes through
// `disconnecting`, and its end is written as the end of what it disconnected.
std::vector<std::string> eventLogLines(const VpnState& previous, const VpnState& next,
                                       const VpnState* disconnectFrom = nullptr);

class VpnEventLogNotifier : public providers::Notifier<std::vector<VpnLogEntry>> {
 public:
  std::vector<VpnLogEntry> build(providers::Ref& ref) override;

 private:
  // Writes `text` first unless the newest line already says it; keeps the first 50 lines.
  void log(const std::string& text);

  // The record before `disconnecting`, while a disconnect runs.
  std::optional<VpnState> disconnectFrom_;
};

inline const providers::NotifierProvider<VpnEventLogNotifier> vpnEventLogProvider{
    "vpnEventLogProvider"};

}  // namespace quillmere::connection
