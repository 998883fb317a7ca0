/*
 * Formats one VpnState into display strings and a scaled chart, replacing unusable values instead
 * of failing. Rates, bytes, time and chart samples fall back to zero, while round trip, jitter and
 * hops fall back to a dash. liveSessionShown is the one function that depends on the past: the
 * caller feeds its previous answer back in.
 */
#include "ui/presenters/live_session_presenter.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace quillmere::ui {

using connection::VpnStatus;

namespace {

// snprintf cuts whatever does not fit and still terminates the text, so a huge jitter value cannot
// overrun the buffer.
std::string printf1(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

// The comparison alone stops NaN and negatives; isfinite is needed for infinity.
double clean(double value) {
  return std::isfinite(value) && value > 0 ? value : 0.0;
}

}  // namespace

// Recovery can keep the card open but not open it: once the answer is false, only a connected
// status shows it again.
bool liveSessionShown(const connection::VpnState& vpn, bool shownBefore) {
  if (vpn.status == VpnStatus::connected) return true;
  return shownBefore && vpn.recoveryRequired() && vpn.status != VpnStatus::disconnecting &&
         vpn.status != VpnStatus::connecting;
}

std::string formatRate(double mbps) {
  // Rates beyond a terabit are not a measurement; they would only overflow the line.
  return printf1(std::min(clean(mbps), 1e6), "Mbps");
}

std::string formatBytes(std::int64_t bytes) {
  if (bytes < 1000) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 " B", std::max<std::int64_t>(bytes, 0));
    return text;
  }
  // GB is the last unit, so larger totals just grow: 5,000,000,000,000 bytes read "5000.0 GB".
  static constexpr const char* units[] = {"KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  value /= 1000;
  // The unit is chosen after rounding, so 999,960 bytes read "1.0 MB", not "1000.0 KB".
  while (unit + 1 < std::size(units) && std::round(value * 10) / 10 >= 1000) {
    value /= 1000;
    ++unit;
  }
  return printf1(value, units[unit]);
}

// Hours are neither padded nor wrapped into days: 90061 seconds give "25:01:01".
std::string formatSessionTime(std::chrono::microseconds duration) {
  const std::int64_t total =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", total / 3600,
                static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
  return text;
}

std::string formatRoundTrip(const std::optional<int>& ms) {
  if (!ms || *ms < 0) return live_text::kNone;
  return std::to_string(*ms) + " ms";
}

std::string formatJitter(double ms) {
  if (!std::isfinite(ms) || ms < 0) return live_text::kNone;
  return printf1(ms, "ms");
}

std::string formatPacketLoss(double percent) {
  // NaN has to be caught here, as clamp does not remove it. Halves round away from zero, so 12.5
  // reads "13 %".
  if (!std::isfinite(percent)) return live_text::kNone;
  return std::to_string(std::lround(std::clamp(percent, 0.0, 100.0))) + " %";
}

std::string formatHops(int hops) {
  return hops > 0 ? std::to_string(hops) : live_text::kNone;
}

std::vector<double> chartSamples(const std::vector<double>& series) {
  std::vector<double> out(kChartSamples, 0.0);
  const std::size_t n = std::min(series.size(), kChartSamples);
  for (std::size_t i = 0; i < n; ++i) {
    // Aligned to the end: 3 samples land in slots 37 to 39, and of 50 samples indexes 10 to 49 are
    // taken.
    out[kChartSamples - n + i] = clean(series[series.size() - n + i]);
  }
  return out;
}

LiveSessionModel presentLiveSession(const connection::VpnState& vpn) {
  LiveSessionModel m;
  m.down = chartSamples(vpn.downSeries);
  m.up = chartSamples(vpn.upSeries);
  double top = 0;
  for (double v : m.down)
    top = std::max(top, v);
  for (double v : m.up)
    top = std::max(top, v);
  // One shared maximum keeps the two curves comparable: with peaks of 8 down and 2 up, the upload
  // curve reaches 0.25. All-zero series are left alone, since 0 / 0 would give NaN.
  if (top > 0) {
    for (double& v : m.down)
      v /= top;
    for (double& v : m.up)
      v /= top;
  }
  m.downloadRate = formatRate(vpn.downloadMbps);
  m.uploadRate = formatRate(vpn.uploadMbps);
  m.sessionTime = formatSessionTime(vpn.sessionDuration);
  m.received = formatBytes(vpn.sessionDownloadedBytes);
  m.sent = formatBytes(vpn.sessionUploadedBytes);
  m.roundTrip = formatRoundTrip(vpn.livePingMs);
  m.jitter = formatJitter(vpn.jitter);
  m.packetLoss = formatPacketLoss(vpn.packetLoss);
  m.hops = formatHops(vpn.hopCount);
  return m;
}

}  // namespace quillmere::ui
