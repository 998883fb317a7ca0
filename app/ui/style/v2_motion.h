// The one animation duration of the screens: 200 milliseconds, or none when the platform asks for
// no animations or an assistive technology (screen reader) is active.
#pragma once

#include <chrono>

namespace quillmere::ui::design {

inline constexpr std::chrono::milliseconds kV2MotionDuration{200};

// What the platform says about motion, read through the motion settings port.
struct MotionSettings {
  bool animationsEnabled = true;
  bool accessibleNavigation = false;
  bool operator==(const MotionSettings&) const = default;
};

constexpr std::chrono::milliseconds v2Motion(const MotionSettings& settings) {
  return settings.animationsEnabled && !settings.accessibleNavigation
             ? kV2MotionDuration
             : std::chrono::milliseconds{0};
}

}  // namespace quillmere::ui::design
