/*
 * Checks the text and chart values that the live session panel is given. Plain formatters are
 * called directly with ordinary, negative, NaN and infinite figures, while the chart checks fill a
 * VpnState and read back the model built from it. A last table covers whether the panel is shown,
 * which depends on the status and on whether it was showing before. The tests share no state.
 */
#include "ui/presenters/live_session_presenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::ui {
namespace {

using connection::VpnState;
using connection::VpnStatus;
using namespace std::chrono_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LiveSessionFormatTest, Figures) {
  EXPECT_EQ(formatRate(0), "0.0 Mbps");
  EXPECT_EQ(formatRate(12.44), "12.4 Mbps");
  EXPECT_EQ(formatRate(12.46), "12.5 Mbps");
  EXPECT_EQ(formatRate(-3), "0.0 Mbps");
  EXPECT_EQ(formatRate(kNaN), "0.0 Mbps");
  EXPECT_EQ(formatRate(kInf), "0.0 Mbps");

  struct Bytes {
    std::int64_t bytes;
    const char* text;
  };
  // The unit is chosen after rounding to one decimal: 999'949 bytes is 999.949 KB and prints as
  // 999.9 KB, but 999'960 would round to 1000.0 KB and so moves up to 1.0 MB. GB is the largest
  // unit, hence 5000.0 GB.
  for (const Bytes& row :
       {Bytes{0, "0 B"}, Bytes{999, "999 B"}, Bytes{1000, "1.0 KB"}, Bytes{1550, "1.6 KB"},
        Bytes{999'949, "999.9 KB"}, Bytes{999'960, "1.0 MB"}, Bytes{1'500'000, "1.5 MB"},
        Bytes{2'340'000'000, "2.3 GB"}, Bytes{5'000'000'000'000, "5000.0 GB"}, Bytes{-20, "0 B"}}) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(formatBytes(row.bytes), row.text);
  }

  EXPECT_EQ(formatSessionTime(0s), "0:00:00");
  EXPECT_EQ(formatSessionTime(3723s), "1:02:03");
  EXPECT_EQ(formatSessionTime(100h + 59s), "100:00:59");
  EXPECT_EQ(formatSessionTime(-5s), "0:00:00");

  EXPECT_EQ(formatRoundTrip(42), "42 ms");
  EXPECT_EQ(formatRoundTrip(0), "0 ms");
  EXPECT_EQ(formatRoundTrip(std::nullopt), "—");
  EXPECT_EQ(formatRoundTrip(-1), "—");

  // 2.25 is exact in binary, so this is a true tie, and the expected digit is the even one, 2.2
  // rather than 2.3.
  EXPECT_EQ(formatJitter(2.25), "2.2 ms");
  EXPECT_EQ(formatJitter(0), "0.0 ms");
  EXPECT_EQ(formatJitter(-1), "—");
  EXPECT_EQ(formatJitter(kNaN), "—");

  EXPECT_EQ(formatPacketLoss(0), "0 %");
  EXPECT_EQ(formatPacketLoss(10), "10 %");
  EXPECT_EQ(formatPacketLoss(33.4), "33 %");
  EXPECT_EQ(formatPacketLoss(140), "100 %");
  EXPECT_EQ(formatPacketLoss(kNaN), "—");

  EXPECT_EQ(formatHops(7), "7");
  EXPECT_EQ(formatHops(-1), "—");
  // Zero counts as no measurement for hops, whereas a round trip of 0 is a real reading and prints
  // "0 ms".
  EXPECT_EQ(formatHops(0), "—");
}

TEST(LiveSessionFormatTest, ChartScalesBothSeriesToTheLargerMaximumWithoutSpikes) {
  VpnState s;
  s.status = VpnStatus::connected;
  // 20 is the largest finite sample across both series, so it maps to 1.0 and the upload value 5
  // maps to 5 / 20 = 0.25. If the infinity below took part in the maximum, these ratios would
  // collapse.
  s.downSeries.back() = 20;
  s.downSeries[30] = kNaN;
  s.downSeries[31] = kInf;
  s.downSeries[32] = -50;
  s.upSeries.back() = 5;
  LiveSessionModel m = presentLiveSession(s);
  ASSERT_EQ(m.down.size(), 40u);
  ASSERT_EQ(m.up.size(), 40u);
  EXPECT_DOUBLE_EQ(m.down.back(), 1.0);
  EXPECT_DOUBLE_EQ(m.up.back(), 0.25);
  EXPECT_EQ(m.down[30], 0.0);
  EXPECT_EQ(m.down[31], 0.0);
  EXPECT_EQ(m.down[32], 0.0);

  // All zeros stay flat; a short or long series is cut or padded to the last 40 samples.
  EXPECT_EQ(presentLiveSession(VpnState{}).down, std::vector<double>(40, 0.0));
  // Padding goes in front: the 2 from a two-sample series lands at index 39, so the newest sample
  // stays at the end.
  EXPECT_EQ(chartSamples({1, 2}).size(), 40u);
  EXPECT_EQ(chartSamples({1, 2})[39], 2.0);
  std::vector<double> long_(50, 1.0);
  long_.back() = 3;
  EXPECT_EQ(chartSamples(long_).back(), 3.0);
}

TEST(LiveSessionFormatTest, ShownWhileConnectedAndInTheRecoveryThatFollows) {
  const auto state = [](VpnStatus status, bool blocked = false) {
    VpnState s;
    s.status = status;
    s.networkBlocked = blocked;
    return s;
  };
  struct Row {
    const char* name;
    VpnState state;
    // Decides the outcome for the two unverified rows, which are otherwise equal: the panel stays
    // if it was already showing and does not appear if it was not.
    bool shownBefore;
    bool shown;
  };
  for (const Row& row : {
           Row{"connected", state(VpnStatus::connected), false, true},
           Row{"connected and blocked", state(VpnStatus::connected, true), false, true},
           Row{"dropped after a tunnel", state(VpnStatus::unverified), true, true},
           Row{"recovery found at start", state(VpnStatus::unverified), false, false},
           Row{"disconnecting", state(VpnStatus::disconnecting), true, false},
           Row{"disconnected", state(VpnStatus::disconnected), true, false},
           Row{"connecting", state(VpnStatus::connecting), true, false},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(liveSessionShown(row.state, row.shownBefore), row.shown);
  }
}

}  // namespace
}  // namespace quillmere::ui
