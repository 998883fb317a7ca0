// The active theme of the application. Widgets read `theme()` when they paint; a change of theme
// interpolates every colour over v2Motion and repaints the windows; listeners (screens that cache
// something derived from the theme) are told on every step.
#pragma once

#include <QVariantAnimation>
#include <functional>
#include <map>

#include "ui/style/v2_theme.h"

namespace quillmere::ui::design {

class V2ThemeHost {
 public:
  static V2ThemeHost& instance();

  // The theme on screen now (between two themes while a change animates).
  const V2Theme& current() const { return current_; }
  // Whether the theme that is (or is becoming) active is dark.
  bool targetIsDark() const { return target_.isDark; }
  // Makes the light or the dark theme active, animated over v2Motion (at once when it is zero).
  void setDark(bool dark);

  int addListener(std::function<void()> listener);
  void removeListener(int id);

 private:
  V2ThemeHost();
  void apply(V2Theme next);

  V2Theme from_;
  V2Theme target_;
  V2Theme current_;
  QVariantAnimation animation_;
  std::map<int, std::function<void()>> listeners_;
  int nextId_ = 1;
};

// The active theme.
inline const V2Theme& theme() {
  return V2ThemeHost::instance().current();
}

}  // namespace quillmere::ui::design
