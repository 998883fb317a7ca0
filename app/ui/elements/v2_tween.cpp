/*
 * Moves numbers over time for widgets, with one shared ticker for all tweens. animateTo() notes
 * the start value and time and registers the tween; each tick calls step(), which sets the eased
 * value and reports it through changed(). Every ending goes through jumpTo(), which unregisters
 * the tween and sets the exact target. The ticker holds plain pointers, so a tween must leave it
 * before it dies.
 */
#include "ui/elements/v2_tween.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/elements/can_be_seen.h"
#include "ui/elements/v2_motion_host.h"

namespace quillmere::ui::design {

// One timer for every tween; it runs only while one moves.
class TweenTicker {
 public:
  static TweenTicker& instance() {
    static TweenTicker ticker;
    return ticker;
  }
  std::chrono::milliseconds now() const {
    return manual_ ? manualNow_ : std::chrono::milliseconds(clock_.elapsed());
  }
  void add(V2Tween* tween) {
    if (std::find(running_.begin(), running_.end(), tween) == running_.end())
      running_.push_back(tween);
    if (!manual_ && !timer_.isActive()) timer_.start();
  }
  void remove(V2Tween* tween) {
    running_.erase(std::remove(running_.begin(), running_.end(), tween), running_.end());
    if (running_.empty()) timer_.stop();
  }
  void tick() {
    const std::chrono::milliseconds at = now();
    // A step may end a tween (or, through its callback, others): step a copy.
    const std::vector<V2Tween*> moving = running_;
    for (V2Tween* tween : moving)
      if (std::find(running_.begin(), running_.end(), tween) != running_.end()) tween->step(at);
    if (running_.empty()) timer_.stop();
  }
  // Manual time restarts at 0 and then moves only through advance(), which makes one tick per call
  // however long the time added.
  void setManual(bool manual) {
    manual_ = manual;
    manualNow_ = std::chrono::milliseconds(0);
    if (manual) timer_.stop();
  }
  void advance(std::chrono::milliseconds elapsed) {
    manualNow_ += elapsed;
    tick();
  }
  int count() const { return static_cast<int>(running_.size()); }

 private:
  TweenTicker() {
    clock_.start();
    timer_.setInterval(16);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  QTimer timer_;
  QElapsedTimer clock_;
  std::vector<V2Tween*> running_;
  bool manual_ = false;
  std::chrono::milliseconds manualNow_{0};
};

V2Tween::V2Tween(QWidget* owner, std::function<void()> onStep)
    : owner_(owner), onStep_(std::move(onStep)) {}

V2Tween::~V2Tween() {
  TweenTicker::instance().remove(this);
}

void V2Tween::changed() {
  // A callback replaces the owner's repaint; it does not come on top of it.
  if (onStep_) {
    onStep_();
  } else if (owner_ != nullptr) {
    owner_->update();
  }
}

void V2Tween::animateTo(double target) {
  // Asking again for the target already under way must not restart the clock.
  if (running_ && target == to_) return;
  const std::chrono::milliseconds duration = v2Motion();
  if (duration.count() == 0 || !canBeSeen(owner_) || target == value_) {
    jumpTo(target);
    return;
  }
  // Turning back midway starts from the value reached, such as 0.4, and takes the full duration
  // again.
  from_ = value_;
  to_ = target;
  duration_ = duration;
  start_ = TweenTicker::instance().now();
  running_ = true;
  TweenTicker::instance().add(this);
}

void V2Tween::jumpTo(double target) {
  // Worked out before the fields are overwritten. A running tween reports its end even if its
  // value already equals the target.
  const bool moved = running_ || target != value_;
  running_ = false;
  TweenTicker::instance().remove(this);
  from_ = to_ = value_ = target;
  // Comes last, so a callback finds the tween at rest and may start it again.
  if (moved) changed();
}

void V2Tween::finish() {
  if (running_) jumpTo(to_);
}

void V2Tween::step(std::chrono::milliseconds now) {
  // An owner that can no longer be seen gets its final value at once, which also lets the timer
  // stop.
  if (!canBeSeen(owner_)) {
    finish();
    return;
  }
  // 50 ms into 200 ms gives 0.25; the clamp keeps late ticks at 1.
  const double progress = duration_.count() <= 0
                              ? 1.0
                              : std::clamp(static_cast<double>((now - start_).count()) /
                                               static_cast<double>(duration_.count()),
                                           0.0, 1.0);
  if (progress >= 1.0) {
    jumpTo(to_);
    return;
  }
  value_ = from_ + (to_ - from_) * easing_.valueForProgress(progress);
  changed();
}

void V2Tween::useManualClock(bool manual) {
  TweenTicker::instance().setManual(manual);
}

void V2Tween::advanceShared(std::chrono::milliseconds elapsed) {
  TweenTicker::instance().advance(elapsed);
}

int V2Tween::runningCount() {
  return TweenTicker::instance().count();
}

}  // namespace quillmere::ui::design
