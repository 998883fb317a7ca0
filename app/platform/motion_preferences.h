// The platform's wishes about motion: whether animations are enabled (Windows' client-area
// animation setting, the desktop's enable-animations setting on Linux) and whether an assistive
// technology such as a screen reader is active.
#pragma once

#include <functional>
#include <utility>

namespace quillmere::platform {

class MotionPreferences {
 public:
  virtual ~MotionPreferences() = default;
  virtual bool animationsEnabled() const = 0;
  virtual bool accessibleNavigation() const = 0;
  // Called, on the UI thread, whenever either answer may have changed.
  virtual void setChangeCallback(std::function<void()> callback) = 0;
};

// Fixed answers that a test changes at will.
class FakeMotionPreferences final : public MotionPreferences {
 public:
  bool animationsEnabled() const override { return animations_; }
  bool accessibleNavigation() const override { return accessible_; }
  void setChangeCallback(std::function<void()> callback) override {
    callback_ = std::move(callback);
  }
  void set(bool animations, bool accessible = false) {
    animations_ = animations;
    accessible_ = accessible;
    if (callback_) callback_();
  }

 private:
  bool animations_ = true;
  bool accessible_ = false;
  std::function<void()> callback_;
};

}  // namespace quillmere::platform
