/*
 * Checks two pure decisions taken at start-up: where the window goes on the reported screen, and
 * which mode the command-line arguments select. The geometry cases feed rectangles straight to
 * guestWindowGeometry, while usableArea is tested apart as the step that turns a ScreenReport into
 * such a rectangle. The cases share no state and need no order.
 */
#include <gtest/gtest.h>

#include "shell/start_switches.h"
#include "shell/window_geometry.h"

namespace quillmere::shell {
namespace {

struct GeometryCase {
  const char* name;
  RectF area;
  WindowGeometry expected;
};

// The position is the area's origin plus half the space left over: with the task bar on the left,
// 48 + (1872 - 1100) / 2 = 434.
TEST(WindowGeometry, SizedToTheAreaWithinItsLimitsAndCentred) {
  const GeometryCase cases[] = {
      {"full HD", {0, 0, 1920, 1040}, {{1100, 800}, {1000, 640}, {410, 120}}},
      {"just larger than the minimum", {0, 0, 1024, 728}, {{1024, 728}, {1000, 640}, {0, 0}}},
      {"smaller than the minimum", {0, 0, 900, 600}, {{900, 600}, {900, 600}, {0, 0}}},
      {"task bar on the left", {48, 0, 1872, 1080}, {{1100, 800}, {1000, 640}, {434, 140}}},
      {"task bar on top, odd size", {0, 40, 1365, 727}, {{1100, 727}, {1000, 640}, {132.5, 40}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guestWindowGeometry(c.area), c.expected) << c.name;
  }
}

TEST(WindowGeometry, UsableAreaFallsBackToTheOriginAndTheFullSize) {
  // Each flag vouches for the value after it.
  ScreenReport work{true, {0, 30}, true, {1920, 1050}, {1920, 1080}};
  EXPECT_EQ(usableArea(work), (RectF{0, 30, 1920, 1050}));
  ScreenReport bare{false, {}, false, {}, {1280, 720}};
  EXPECT_EQ(usableArea(bare), (RectF{0, 0, 1280, 720}));
}

TEST(StartSwitches, AcceptanceWinsAndOnlyWholeArgumentsCount) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(startMode({}), StartMode::normal);
  EXPECT_EQ(startMode(Args{"--unknown", "x"}), StartMode::normal);
  // A suffix or trailing space spoils the match.
  EXPECT_EQ(startMode(Args{"--recovery-check=1", "--private-vpn-acceptance "}), StartMode::normal);
  EXPECT_EQ(startMode(Args{"--recovery-check"}), StartMode::recoveryCheck);
  EXPECT_EQ(startMode(Args{"--recovery-check", "--private-vpn-acceptance"}), StartMode::acceptance);
  EXPECT_EQ(startMode(Args{"--private-vpn-acceptance", "--recovery-check"}), StartMode::acceptance);
}

}  // namespace
}  // namespace quillmere::shell
