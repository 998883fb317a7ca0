// The Live session card's figures: the throughput chart and the session's lines, formatted from
// the connection state. Shown while a tunnel is verified, and in recovery right after one, while
// the figures are still those of the last tunnel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection/vpn_state.h"

namespace quillmere::ui {

inline constexpr std::size_t kChartSamples = 40;

struct LiveSessionModel {
  // Both series scaled to the larger maximum, 0 to 1, 40 points, oldest first.
  std::vector<double> down;
  std::vector<double> up;
  std::string downloadRate;  // "12.4 Mbps"
  std::string uploadRate;
  std::string sessionTime;  // "1:02:03"
  std::string received;     // "1.5 MB"
  std::string sent;
  std::string roundTrip;   // "42 ms" or "—"
  std::string jitter;      // "2.3 ms" or "—"
  std::string packetLoss;  // "10 %"
  std::string hops;        // "7" or "—"
  bool operator==(const LiveSessionModel&) const = default;
};

// Whether the card is shown for `vpn`, given whether it was shown for the record before: while
// connected, and afterwards for as long as the state stays in recovery.
bool liveSessionShown(const connection::VpnState& vpn, bool shownBefore);

LiveSessionModel presentLiveSession(const connection::VpnState& vpn);

// The formatting rules, each total for any input (NaN, negative, huge).
std::string formatRate(double mbps);
std::string formatBytes(std::int64_t bytes);
std::string formatSessionTime(std::chrono::microseconds duration);
std::string formatRoundTrip(const std::optional<int>& ms);
std::string formatJitter(double ms);
std::string formatPacketLoss(double percent);
std::string formatHops(int hops);
// The last 40 samples (fewer are padded with zeros in front); a sample that is not a finite
// non-negative number counts as 0.
std::vector<double> chartSamples(const std::vector<double>& series);

namespace live_text {
inline constexpr const char* kTitle = "Live session";
inline constexpr const char* kDownload = "Download";
inline constexpr const char* kUpload = "Upload";
inline constexpr const char* kSessionTime = "Session time";
inline constexpr const char* kReceived = "Received";
inline constexpr const char* kSent = "Sent";
inline constexpr const char* kRoundTrip = "Round trip";
inline constexpr const char* kJitter = "Jitter";
inline constexpr const char* kPacketLoss = "Packet loss";
inline constexpr const char* kHops = "Hops";
inline constexpr const char* kNone = "—";
}  // namespace live_text

}  // namespace quillmere::ui
