// A value that moves to a target over `v2Motion`, for the painted elements. Every tween runs on
// one shared timer, which runs only while some tween moves. A tween jumps to its target at once
// when motion is off or when its widget cannot be seen (`canBeSeen`), and finishes on the next
// frame when its widget stops being seen while it moves.
#pragma once

#include <QEasingCurve>
#include <chrono>
#include <functional>

class QWidget;

namespace quillmere::ui::design {

class V2Tween {
 public:
  // `onStep` runs after every change of the value (by default `owner->update()`).
  explicit V2Tween(QWidget* owner, std::function<void()> onStep = {});
  ~V2Tween();
  V2Tween(const V2Tween&) = delete;
  V2Tween& operator=(const V2Tween&) = delete;

  // Moves from the present value to `target` over the motion duration, or jumps there.
  void animateTo(double target);
  // Sets the value at once.
  void jumpTo(double target);
  // Jumps to the target of a move under way.
  void finish();
  void setEasing(QEasingCurve::Type easing) { easing_ = QEasingCurve(easing); }

  double value() const { return value_; }
  double target() const { return to_; }
  bool running() const { return running_; }

  // The shared clock in tests: frames move only by `advanceShared`, never by real time.
  static void useManualClock(bool manual);
  static void advanceShared(std::chrono::milliseconds elapsed);
  // Number of tweens moving now (all owners).
  static int runningCount();

 private:
  friend class TweenTicker;
  void step(std::chrono::milliseconds now);
  void changed();

  QWidget* owner_;
  std::function<void()> onStep_;
  QEasingCurve easing_{QEasingCurve::OutCubic};
  double from_ = 0;
  double to_ = 0;
  double value_ = 0;
  std::chrono::milliseconds start_{0};
  std::chrono::milliseconds duration_{0};
  bool running_ = false;
};

}  // namespace quillmere::ui::design
