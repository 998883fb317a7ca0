/*
 * Lets the user switch the theme by way of the settings: a click stores a mode and leaves the icon
 * alone. The icon and tooltip follow when V2ThemeHost calls the listener that runs refresh().
 */
#include "ui/screens/frame/v2_theme_toggle.h"

#include "settings/settings_notifier.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/presenters/theme_toggle_presenter.h"

namespace quillmere::ui {

using design::V2ThemeHost;

V2ThemeToggle::V2ThemeToggle(providers::ProviderContainer& container, QWidget* parent)
    : V2Button(design::V2ButtonKind::icon, QString(), design::V2Icon::none, parent),
      container_(container) {
  setObjectName("title-theme-toggle");
  setIconPixelSize(design::theme().titleBar.themeToggleIconSize);
  // Starts as the opposite of the real state, or refresh() could return early and leave the button
  // without an icon. With dark on, this is false, differs from true, and the icon is set.
  shownDark_ = !V2ThemeHost::instance().targetIsDark();
  refresh();
  themeListener_ = V2ThemeHost::instance().addListener([this] { refresh(); });
  QObject::connect(this, &QAbstractButton::clicked, this, [this] {
    const ThemeToggleModel model = themeToggleModel(V2ThemeHost::instance().targetIsDark());
    container_.read(settings::settingsProvider.notifier())->setThemeMode(model.onPress);
  });
}

V2ThemeToggle::~V2ThemeToggle() {
  // The listener captures this button, so the host must not keep it any longer.
  V2ThemeHost::instance().removeListener(themeListener_);
}

void V2ThemeToggle::refresh() {
  const bool dark = V2ThemeHost::instance().targetIsDark();
  if (dark == shownDark_) return;
  shownDark_ = dark;
  const ThemeToggleModel model = themeToggleModel(dark);
  setIcon(model.icon);
  const QString tip = QString::fromStdString(model.tooltip);
  setToolTip(tip);
  setAccessibleName(tip);
}

}  // namespace quillmere::ui
