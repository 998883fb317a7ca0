/*
 * Keeps the global V2ThemeHost in step with the stored theme mode and the system brightness.
 * Either subscription calls apply(), which reads both values afresh, and the constructor calls it
 * once so the theme is right before the first change.
 */
#include "ui/screens/frame/v2_theme_binding.h"

#include "settings/settings_notifier.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/presenters/theme_toggle_presenter.h"

namespace quillmere::ui::design {

using settings::AppThemeMode;
using settings::Brightness;

V2ThemeBinding::V2ThemeBinding(providers::ProviderContainer& container) : container_(container) {
  // Selects the mode alone, so that changes of other settings do not apply the theme again.
  mode_ = container.listen(settings::settingsProvider.select(
                               [](const settings::SettingsState& s) { return s.themeMode; }),
                           [this](const AppThemeMode*, const AppThemeMode&) { apply(); });
  brightness_ = container.listen(settings::systemBrightnessProvider,
                                 [this](const Brightness*, const Brightness&) { apply(); });
  apply();
}

void V2ThemeBinding::apply() {
  const AppThemeMode mode = container_.read(settings::settingsProvider).themeMode;
  const Brightness system = container_.read(settings::systemBrightnessProvider);
  V2ThemeHost::instance().setDark(themeShowsDark(mode, system));
}

}  // namespace quillmere::ui::design
