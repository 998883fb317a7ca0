// The title bar's theme toggle: it follows the theme on screen, not the stored mode, and stores the
// opposite of what is shown.
#pragma once

#include <string>

#include "settings/settings_state.h"
#include "ui/style/v2_icons.h"

namespace quillmere::ui {

// Whether the dark theme is on screen for a stored mode and the platform's brightness.
bool themeShowsDark(settings::AppThemeMode mode, settings::Brightness system);

struct ThemeToggleModel {
  design::V2Icon icon = design::V2Icon::none;
  std::string tooltip;
  settings::AppThemeMode onPress = settings::AppThemeMode::dark;
  bool operator==(const ThemeToggleModel&) const = default;
};

ThemeToggleModel themeToggleModel(bool activeThemeDark);

}  // namespace quillmere::ui
