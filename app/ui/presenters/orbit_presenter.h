// The orbit control's decisions: the clock of each mode, the caption, when the globe drawing must
// be repainted, and the geometry of one frame of the drawing. Plain C++: the widget only paints
// what these functions say.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::ui {

// Declared in this order (index 0 to 5).
enum class OrbitMode { idle, connecting, connected, disconnecting, failed, paused };

// "Protected connection verified" in `connected`, "No subscription required" otherwise.
std::string orbitCaption(OrbitMode mode);

// How the clock moves in one mode.
struct ClockPlan {
  enum class Kind { repeat, pingPong, once } kind = Kind::repeat;
  std::chrono::milliseconds period{18000};  // one cycle, one way, or the single run
  bool operator==(const ClockPlan&) const = default;
};

ClockPlan clockPlan(OrbitMode mode);

// The clock that drives all motion: a value from 0 to 1, moved by elapsed time. It starts at 0,
// stopped, with the 18-second duration of its creation.
class OrbitClock {
 public:
  using Duration = std::chrono::microseconds;

  // Stops the clock; with reduced motion sets it to 0 and leaves it stopped. Otherwise starts the
  // mode's animation: a repeating one continues from the present value, `failed` restarts from 0.
  void configure(OrbitMode mode, bool reduceMotion);
  // Moves the value by `elapsed` of the running animation; nothing when stopped. The `failed` run
  // rests at 1 and stops.
  void advance(Duration elapsed);
  void stop() { running_ = false; }

  double value() const { return value_; }
  bool running() const { return running_; }
  const ClockPlan& plan() const { return plan_; }
  bool forward() const { return forward_; }

 private:
  double value_ = 0;
  bool running_ = false;
  bool forward_ = true;
  ClockPlan plan_{};
};

// The four compared inputs of the globe drawing. Colours are 0xAARRGGBB.
struct OrbitPaintInputs {
  OrbitMode mode = OrbitMode::idle;
  std::uint32_t accent = 0;
  std::uint32_t base = 0;
  bool reduceMotion = true;
};

// True when mode, accent, base or reduceMotion differ; the clock's ticks repaint by themselves.
bool needsRepaint(const OrbitPaintInputs& now, const OrbitPaintInputs& old);

struct OrbitPoint {
  double x = 0;
  double y = 0;
};

struct OrbitEllipse {
  OrbitPoint centre;
  double width = 0;
  double height = 0;
};

// One frame of the globe drawing on a box of `width` by `height`, for the clock value `t`.
struct OrbitFrame {
  OrbitPoint centre;
  double radius = 0;  // R = 0.45 × the shorter side
  std::array<OrbitEllipse, 3> parallels{};
  std::array<OrbitEllipse, 3> meridians{};
  // Drawn in a frame moved to the centre and turned by `tilt` (radians, clockwise positive).
  double tilt = -0.38;
  OrbitEllipse orbit;  // centred at the moved origin
  double satelliteAngle = 0;
  std::optional<double> arcSweep;  // the arc from satelliteAngle, connecting and disconnecting
  OrbitPoint satellite;            // in the turned frame
  double satelliteDot = 4;
  double satelliteHalo = 10;
  // The failed ring around the centre, and its alpha (0 to 1).
  std::optional<double> ringRadius;
  double ringAlpha = 0;
};

OrbitFrame orbitFrame(OrbitMode mode, double t, bool reduceMotion, double width, double height);

// The box of the control, and the sizes of its parts.
inline constexpr int kOrbitBoxWidth = 360;
inline constexpr int kOrbitBoxHeight = 320;
inline constexpr int kOrbitDiscSize = 164;

}  // namespace quillmere::ui
