/*
 * Resolves the stored mode and system brightness to dark or light; the toggle then takes that
 * result, so pressing it under system mode stores an explicit mode.
 */
#include "ui/presenters/theme_toggle_presenter.h"

namespace quillmere::ui {

using settings::AppThemeMode;
using settings::Brightness;

bool themeShowsDark(AppThemeMode mode, Brightness system) {
  switch (mode) {
    case AppThemeMode::dark:
      return true;
    case AppThemeMode::light:
      return false;
    case AppThemeMode::system:
      break;
  }
  return system == Brightness::dark;
}

// The icon shows the theme a press leads to.
ThemeToggleModel themeToggleModel(bool activeThemeDark) {
  if (activeThemeDark)
    return {design::V2Icon::lightMode, "Switch to light mode", AppThemeMode::light};
  return {design::V2Icon::darkMode, "Switch to dark mode", AppThemeMode::dark};
}

}  // namespace quillmere::ui
