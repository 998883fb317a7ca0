// Where the screens read v2Motion: the platform's motion preferences (through their port), with a
// change notification so that screens rebuild their transitions.
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "platform/motion_preferences.h"
#include "ui/style/v2_motion.h"

namespace quillmere::ui::design {

class V2MotionHost {
 public:
  static V2MotionHost& instance();

  // Reads `preferences` from now on (not owned; it must outlive its use here, or be replaced by
  // nullptr first). Without preferences, motion is on.
  void setPreferences(platform::MotionPreferences* preferences);
  const MotionSettings& settings() const { return settings_; }

  int addListener(std::function<void()> listener);
  void removeListener(int id);

 private:
  V2MotionHost() = default;
  void refresh();

  platform::MotionPreferences* preferences_ = nullptr;
  MotionSettings settings_;
  std::map<int, std::function<void()>> listeners_;
  int nextId_ = 1;
};

// 200 ms, or zero when the platform asks for no animations or accessible navigation is on.
inline std::chrono::milliseconds v2Motion() {
  return v2Motion(V2MotionHost::instance().settings());
}

}  // namespace quillmere::ui::design
