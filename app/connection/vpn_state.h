// The connection record the screens are drawn from, and its copy rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/server_model.h"
#include "core/async/event_loop.h"

namespace quillmere::connection {

using async::Duration;
using catalog::ServerModel;

// Where the connection stands. Kept in memory only.
enum class VpnStatus { disconnected, connecting, connected, disconnecting, unverified };

std::string_view vpnStatusName(VpnStatus status);

inline constexpr std::size_t kSeriesLength = 40;
inline constexpr const char* kNoExitIp = "—";

// Immutable: every change makes a new record, and every new record is published.
struct VpnState {
  VpnStatus status = VpnStatus::disconnected;
  std::optional<ServerModel> currentServer;
  Duration sessionDuration{0};
  double downloadMbps = 0;
  double uploadMbps = 0;
  std::vector<double> downSeries = std::vector<double>(kSeriesLength, 0.0);
  std::vector<double> upSeries = std::vector<double>(kSeriesLength, 0.0);
  std::int64_t sessionDownloadedBytes = 0;
  std::int64_t sessionUploadedBytes = 0;
  std::optional<int> livePingMs;
  std::string exitIp = kNoExitIp;
  std::optional<std::string> connectError;
  double jitter = -1.0;
  int hopCount = -1;
  double packetLoss = 0.0;
  bool networkBlocked = false;
  bool activeKillSwitch = false;
  bool activeDnsProtection = false;

  // What a copy changes. A field left absent keeps its value, except `connectError`, which is never
  // carried over: the copy holds the given text or none. `livePingMs` and `currentServer` take an
  // inner none to clear them.
  struct Changes {
    std::optional<VpnStatus> status{};
    std::optional<std::optional<ServerModel>> currentServer{};
    std::optional<Duration> sessionDuration{};
    std::optional<double> downloadMbps{};
    std::optional<double> uploadMbps{};
    std::optional<std::vector<double>> downSeries{};
    std::optional<std::vector<double>> upSeries{};
    std::optional<std::int64_t> sessionDownloadedBytes{};
    std::optional<std::int64_t> sessionUploadedBytes{};
    std::optional<std::optional<int>> livePingMs{};
    std::optional<std::string> exitIp{};
    std::optional<std::string> connectError{};
    std::optional<double> jitter{};
    std::optional<int> hopCount{};
    std::optional<double> packetLoss{};
    std::optional<bool> networkBlocked{};
    std::optional<bool> activeKillSwitch{};
    std::optional<bool> activeDnsProtection{};
  };
  VpnState copyWith(Changes changes) const;

  // "Recovery required": the service has not confirmed that normal network access is restored.
  bool recoveryRequired() const { return status == VpnStatus::unverified || networkBlocked; }
};

// Forty zeros: a rate series with nothing measured.
std::vector<double> zeroSeries();

}  // namespace quillmere::connection
