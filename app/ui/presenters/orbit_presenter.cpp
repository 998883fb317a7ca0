/*
 * Turns a mode and elapsed time into motion and shapes. clockPlan sets the pace of each mode,
 * OrbitClock moves its value along that plan, and orbitFrame maps such a value to one drawing. The
 * clock stands still until configure has run without reduced motion, while orbitFrame keeps no
 * state and gives the same frame for the same inputs.
 */
#include "ui/presenters/orbit_presenter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere::ui {

using namespace std::chrono_literals;

std::string orbitCaption(OrbitMode mode) {
  return mode == OrbitMode::connected ? "Protected connection verified"
                                      : "No subscription required";
}

ClockPlan clockPlan(OrbitMode mode) {
  switch (mode) {
    case OrbitMode::idle:
      return {ClockPlan::Kind::repeat, 30000ms};
    case OrbitMode::connecting:
      return {ClockPlan::Kind::repeat, 2400ms};
    case OrbitMode::connected:
      return {ClockPlan::Kind::repeat, 18000ms};
    case OrbitMode::disconnecting:
      return {ClockPlan::Kind::pingPong, 1400ms};
    case OrbitMode::failed:
      return {ClockPlan::Kind::once, 350ms};
    case OrbitMode::paused:
      return {ClockPlan::Kind::repeat, 45000ms};
  }
  return {};
}

void OrbitClock::configure(OrbitMode mode, bool reduceMotion) {
  running_ = false;
  if (reduceMotion) {
    value_ = 0;
    return;
  }
  plan_ = clockPlan(mode);
  // A pingPong sets out towards 1 from whatever value the previous mode left.
  forward_ = true;
  if (plan_.kind == ClockPlan::Kind::once) value_ = 0;
  running_ = true;
}

void OrbitClock::advance(Duration elapsed) {
  if (!running_ || elapsed.count() <= 0) return;
  const double period =
      static_cast<double>(std::chrono::duration_cast<Duration>(plan_.period).count());
  if (period <= 0) return;
  // Both counts are microseconds, so the step is a fraction of the period: 3 s of the 30 s idle
  // plan adds 0.1.
  double step = static_cast<double>(elapsed.count()) / period;
  switch (plan_.kind) {
    case ClockPlan::Kind::repeat:
      value_ = std::fmod(value_ + step, 1.0);
      break;
    case ClockPlan::Kind::once:
      value_ += step;
      if (value_ >= 1.0) {
        value_ = 1.0;
        running_ = false;
      }
      break;
    case ClockPlan::Kind::pingPong:
      // Whole round trips change nothing; the rest is walked, turning at either end.
      step = std::fmod(step, 2.0);
      // Going forward at 0.9 with a step of 0.3, 0.1 reaches the end, the direction flips, and the
      // remaining 0.2 leads back to 0.8.
      while (step > 0) {
        const double room = forward_ ? 1.0 - value_ : value_;
        if (step < room) {
          value_ += forward_ ? step : -step;
          step = 0;
        } else {
          value_ = forward_ ? 1.0 : 0.0;
          step -= room;
          forward_ = !forward_;
        }
      }
      break;
  }
}

bool needsRepaint(const OrbitPaintInputs& now, const OrbitPaintInputs& old) {
  return now.mode != old.mode || now.accent != old.accent || now.base != old.base ||
         now.reduceMotion != old.reduceMotion;
}

OrbitFrame orbitFrame(OrbitMode mode, double t, bool reduceMotion, double width, double height) {
  constexpr double pi = std::numbers::pi;
  // std::clamp lets NaN through, so a non-finite t must be replaced before it.
  if (reduceMotion || !std::isfinite(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  OrbitFrame f;
  f.centre = {width / 2, height / 2};
  const double r = 0.45 * std::max(0.0, std::min(width, height));
  f.radius = r;
  const std::array<double, 3> vs{-0.45, 0.0, 0.45};
  for (std::size_t i = 0; i < vs.size(); ++i) {
    // The width is the sphere's chord at that height: 2r at the middle, about 1.79r at 0.45r above
    // or below.
    const double w = 2 * r * std::sqrt(1 - vs[i] * vs[i]);
    f.parallels[i] = {{f.centre.x, f.centre.y + vs[i] * r}, w, 0.28 * w};
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // The absolute cosine repeats every pi, so t = 0 and t = 1 give equal meridians and a
    // repeating clock wraps without a jump.
    const double phase = t * pi + static_cast<double>(i) * pi / 3;
    f.meridians[i] = {f.centre, std::abs(std::cos(phase)) * 2 * r, 2 * r};
  }
  f.orbit = {{0, 0}, 2.28 * r, 1.64 * r};
  f.satelliteAngle = (reduceMotion || mode == OrbitMode::failed) ? -0.7 : t * 2 * pi;
  if (mode == OrbitMode::connecting) f.arcSweep = 1.1;
  if (mode == OrbitMode::disconnecting) f.arcSweep = 0.4;
  // The factors are half the orbit's 2.28 and 1.64, which keeps the satellite on that ellipse.
  f.satellite = {std::cos(f.satelliteAngle) * 1.14 * r, std::sin(f.satelliteAngle) * 0.82 * r};
  // The ring fades out as it grows and is gone once the clock rests at 1.
  if (mode == OrbitMode::failed && !reduceMotion && t < 1.0) {
    f.ringRadius = r * (0.85 + 0.15 * t);
    f.ringAlpha = (1 - t) * 0.35;
  }
  return f;
}

}  // namespace quillmere::ui
