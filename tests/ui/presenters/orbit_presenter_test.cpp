/*
 * Checks the timing and geometry of an animated orbit as plain values, with no drawing involved. A
 * mode selects a clock plan, OrbitClock turns elapsed time into a value from 0 to 1, and
 * orbitFrame turns that value, the mode and the size into shapes. The clock tests feed time by
 * hand through advance, so configure has to come first to choose the plan. The painter tests pass
 * clock values directly and share no state with the clock.
 */
#include "ui/presenters/orbit_presenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillmere::ui {
namespace {

using namespace std::chrono_literals;
constexpr double kPi = std::numbers::pi;

TEST(OrbitClockTest, EachModeHasItsClock) {
  struct Row {
    OrbitMode mode;
    ClockPlan::Kind kind;
    // For pingPong this is the length of one leg, so a full swing there and back takes twice as
    // long: 2800 ms for disconnecting.
    std::chrono::milliseconds period;
  };
  for (const Row& row : {Row{OrbitMode::idle, ClockPlan::Kind::repeat, 30000ms},
                         Row{OrbitMode::connecting, ClockPlan::Kind::repeat, 2400ms},
                         Row{OrbitMode::connected, ClockPlan::Kind::repeat, 18000ms},
                         Row{OrbitMode::disconnecting, ClockPlan::Kind::pingPong, 1400ms},
                         Row{OrbitMode::failed, ClockPlan::Kind::once, 350ms},
                         Row{OrbitMode::paused, ClockPlan::Kind::repeat, 45000ms}}) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    EXPECT_EQ(clockPlan(row.mode), (ClockPlan{row.kind, row.period}));
  }
}

TEST(OrbitClockTest, RepeatingModesContinueFromThePresentValue) {
  OrbitClock clock;
  clock.configure(OrbitMode::connecting, false);
  clock.advance(600ms);  // a quarter of 2.4 s
  EXPECT_NEAR(clock.value(), 0.25, 1e-9);
  // The value is carried over, not the elapsed time. A quarter of 2.4 s is 600 ms, which in the
  // new 18 s period would be only 0.033, and the picture would jump.
  clock.configure(OrbitMode::connected, false);
  EXPECT_NEAR(clock.value(), 0.25, 1e-9);
  clock.advance(4500ms);  // a quarter of 18 s
  EXPECT_NEAR(clock.value(), 0.5, 1e-9);
  // Three and a half periods on top of 0.5 make exactly 4 turns. The wrapped value must land at 0,
  // as a result just below 1 would fail the check.
  clock.advance(18000ms * 3 + 9000ms);  // wraps around
  EXPECT_NEAR(clock.value(), 0.0, 1e-9);
  EXPECT_TRUE(clock.running());
}

TEST(OrbitClockTest, DisconnectingSwingsThereAndBack) {
  OrbitClock clock;
  clock.configure(OrbitMode::disconnecting, false);
  // 1050 of 1400 ms gives 0.75 on the way up.
  clock.advance(1050ms);
  EXPECT_NEAR(clock.value(), 0.75, 1e-9);
  // Half a leg: the first 0.25 reaches 1, the other 0.25 leads back to 0.75. The value equals the
  // one before, so only the direction tells the two apart.
  clock.advance(700ms);  // to 1 and 0.25 back
  EXPECT_NEAR(clock.value(), 0.75, 1e-9);
  EXPECT_FALSE(clock.forward());
  clock.advance(2800ms);  // a whole round trip changes nothing
  EXPECT_NEAR(clock.value(), 0.75, 1e-9);
  clock.advance(1400ms);  // down to 0 and 0.25 up again
  EXPECT_NEAR(clock.value(), 0.25, 1e-9);
  EXPECT_TRUE(clock.forward());
}

TEST(OrbitClockTest, FailedRunsOnceFromZeroAndRestsAtOne) {
  OrbitClock clock;
  clock.configure(OrbitMode::idle, false);
  clock.advance(15000ms);
  // Idle has reached 0.5 here (15 of 30 s). Unlike the repeating modes, failed drops that value
  // and starts at 0.
  clock.configure(OrbitMode::failed, false);
  EXPECT_EQ(clock.value(), 0.0);
  clock.advance(175ms);
  EXPECT_NEAR(clock.value(), 0.5, 1e-9);
  // 575 ms in total exceeds the 350 ms period. The clock stops at exactly 1 instead of wrapping,
  // hence the exact comparison.
  clock.advance(400ms);
  EXPECT_EQ(clock.value(), 1.0);
  EXPECT_FALSE(clock.running());
  // Entering failed again plays the ring again.
  clock.configure(OrbitMode::idle, false);
  clock.configure(OrbitMode::failed, false);
  EXPECT_EQ(clock.value(), 0.0);
  EXPECT_TRUE(clock.running());
}

TEST(OrbitClockTest, ReducedMotionHoldsTheClockAtZero) {
  OrbitClock clock;
  clock.configure(OrbitMode::connected, false);
  clock.advance(4500ms);
  // The mode stays the same and only the motion flag changes, so configure must not return early
  // on an equal mode.
  clock.configure(OrbitMode::connected, true);
  EXPECT_EQ(clock.value(), 0.0);
  EXPECT_FALSE(clock.running());
  clock.advance(1000ms);
  EXPECT_EQ(clock.value(), 0.0);
}

TEST(OrbitPainterTest, NeedsRepaintComparesTheFourInputs) {
  const OrbitPaintInputs base{OrbitMode::idle, 0xFFFFAA7A, 0xFFEEF2FA, false};
  struct Row {
    const char* name;
    OrbitPaintInputs other;
    bool repaint;
  };
  // Each row after the first changes one field of the base, so an input missing from the
  // comparison fails under its own name.
  for (const Row& row : {Row{"same", base, false},
                         Row{"mode", {OrbitMode::connected, base.accent, base.base, false}, true},
                         Row{"accent", {base.mode, 0xFF2DD4BF, base.base, false}, true},
                         Row{"base", {base.mode, base.accent, 0xFF131722, false}, true},
                         Row{"reduce motion", {base.mode, base.accent, base.base, true}, true}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(needsRepaint(row.other, base), row.repaint);
  }
}

TEST(OrbitPainterTest, FrameGeometry) {
  const OrbitFrame f = orbitFrame(OrbitMode::connecting, 0.25, false, 360, 320);
  EXPECT_DOUBLE_EQ(f.radius, 144);
  EXPECT_DOUBLE_EQ(f.centre.x, 180);
  EXPECT_DOUBLE_EQ(f.parallels[1].width, 288);
  // A parallel is a chord of the sphere, 0.45 of the radius away from the centre: 288 × 0.893 is
  // about 257.2 wide. The height is 0.28 of that, about 72.
  EXPECT_NEAR(f.parallels[0].width, 288 * std::sqrt(1 - 0.45 * 0.45), 1e-9);
  EXPECT_NEAR(f.parallels[0].height, 0.28 * f.parallels[0].width, 1e-9);
  EXPECT_NEAR(f.parallels[2].centre.y, 160 + 0.45 * 144, 1e-9);
  EXPECT_NEAR(f.meridians[0].width, std::abs(std::cos(0.25 * kPi)) * 288, 1e-9);
  // The angle is 45° + 120° = 165°, whose cosine is negative. Without the absolute value the width
  // would be about -278.
  EXPECT_NEAR(f.meridians[2].width, std::abs(std::cos(0.25 * kPi + 2 * kPi / 3)) * 288, 1e-9);
  EXPECT_DOUBLE_EQ(f.orbit.width, 2.28 * 144);
  EXPECT_DOUBLE_EQ(f.orbit.height, 1.64 * 144);
  EXPECT_NEAR(f.satelliteAngle, kPi / 2, 1e-9);
  // Measured from the orbit's centre, so the 160 of the frame's centre is not added. At a quarter
  // turn this is half the orbit's height, 118.08.
  EXPECT_NEAR(f.satellite.y, 0.82 * 144, 1e-9);
  EXPECT_EQ(f.arcSweep, 1.1);
  EXPECT_FALSE(f.ringRadius.has_value());

  EXPECT_EQ(orbitFrame(OrbitMode::disconnecting, 0.5, false, 360, 320).arcSweep, 0.4);
  EXPECT_FALSE(orbitFrame(OrbitMode::connected, 0.5, false, 360, 320).arcSweep.has_value());
}

TEST(OrbitPainterTest, FailedRingGrowsFadesAndEnds) {
  OrbitFrame f = orbitFrame(OrbitMode::failed, 0, false, 360, 320);
  EXPECT_DOUBLE_EQ(*f.ringRadius, 0.85 * 144);
  EXPECT_DOUBLE_EQ(f.ringAlpha, 0.35);
  EXPECT_DOUBLE_EQ(f.satelliteAngle, -0.7);
  f = orbitFrame(OrbitMode::failed, 0.5, false, 360, 320);
  // Halfway through, the ring has covered half of the way from 0.85 to 1 times the radius, and its
  // alpha has halved from 0.35.
  EXPECT_NEAR(*f.ringRadius, 0.925 * 144, 1e-9);
  EXPECT_NEAR(f.ringAlpha, 0.175, 1e-9);
  // At 1 the ring is absent, not merely transparent. The failed clock rests at this value, so the
  // finished picture has no ring.
  EXPECT_FALSE(orbitFrame(OrbitMode::failed, 1, false, 360, 320).ringRadius.has_value());
}

TEST(OrbitPainterTest, ReducedMotionIsAStillPicture) {
  for (OrbitMode mode : {OrbitMode::idle, OrbitMode::connecting, OrbitMode::connected,
                         OrbitMode::disconnecting, OrbitMode::failed, OrbitMode::paused}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The value 0.6 is deliberately not the resting one: the frame itself has to ignore the clock
    // when motion is reduced. Used as a phase, 0.6 would narrow the first meridian to about 89.
    const OrbitFrame f = orbitFrame(mode, 0.6, true, 360, 320);
    EXPECT_DOUBLE_EQ(f.meridians[0].width, 288);  // phase 0
    EXPECT_DOUBLE_EQ(f.satelliteAngle, -0.7);
    EXPECT_FALSE(f.ringRadius.has_value());
    // The arc stays in the still picture, since it marks the two modes that are under way.
    EXPECT_EQ(f.arcSweep.has_value(),
              mode == OrbitMode::connecting || mode == OrbitMode::disconnecting);
  }
  // Nonsense clock values draw the rest position rather than nothing.
  EXPECT_DOUBLE_EQ(orbitFrame(OrbitMode::idle, std::nan(""), false, 360, 320).satelliteAngle, 0);
}

TEST(OrbitPainterTest, Caption) {
  EXPECT_EQ(orbitCaption(OrbitMode::connected), "Protected connection verified");
  EXPECT_EQ(orbitCaption(OrbitMode::paused), "No subscription required");
  EXPECT_EQ(orbitCaption(OrbitMode::idle), "No subscription required");
}

}  // namespace
}  // namespace quillmere::ui
