/*
 * Holds the current motion settings and tells listeners when they change. A preferences object
 * calls refresh(), which reads it again and notifies only on a real difference.
 */
#include "ui/elements/v2_motion_host.h"

#include <vector>

namespace quillmere::ui::design {

V2MotionHost& V2MotionHost::instance() {
  static V2MotionHost host;
  return host;
}

void V2MotionHost::setPreferences(platform::MotionPreferences* preferences) {
  // The previous object is called here, so it must still be alive; pass null before destroying it.
  if (preferences_ != nullptr) preferences_->setChangeCallback(nullptr);
  preferences_ = preferences;
  if (preferences_ != nullptr) preferences_->setChangeCallback([this] { refresh(); });
  refresh();
}

void V2MotionHost::refresh() {
  MotionSettings next;
  if (preferences_ != nullptr) {
    next.animationsEnabled = preferences_->animationsEnabled();
    next.accessibleNavigation = preferences_->accessibleNavigation();
  }
  if (next == settings_) return;
  settings_ = next;
  // Calls go through a copy, so a listener may add or remove listeners without upsetting the loop
  // over the map.
  std::vector<std::function<void()>> listeners;
  for (const auto& entry : listeners_)
    listeners.push_back(entry.second);
  for (auto& listener : listeners)
    listener();
}

int V2MotionHost::addListener(std::function<void()> listener) {
  const int id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void V2MotionHost::removeListener(int id) {
  listeners_.erase(id);
}

}  // namespace quillmere::ui::design
