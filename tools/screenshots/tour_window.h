// The window the tour draws: the one the window program shows, built on the tour's container.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "settings/settings_state.h"

namespace quillmere::tour {

enum class Screen;

std::unique_ptr<QWidget> createTourWindow(providers::ProviderContainer& container);
// Navigates the window to `screen`, as the navigation bar does.
void showTourScreen(providers::ProviderContainer& container, Screen screen);
// Makes `mode` the window's theme at once.
void applyTourTheme(providers::ProviderContainer& container, settings::AppThemeMode mode);
// Empty when `window` shows `screen`; otherwise what is missing.
std::string missingTourScreen(QWidget& window, Screen screen);
// Whether the section shows the shell's empty page instead of its screen.
bool isEmptyTourScreen(QWidget& window, Screen screen);
// How much of the shown screen's page is scrolled out of sight at the window's height.
int hiddenTourPageHeight(QWidget& window);
// Puts `text` into the locations screen's search field, as typed.
void setTourSearchField(QWidget& window, const std::string& text);
// On the locations screen, as a user would: scrolls the unavailable group's header into sight,
// clicks it, and scrolls to the end of the list; `settle` lets the window handle each step. Empty
// when the group is open and shows its rows; otherwise what went wrong.
std::string openTourUnavailableGroup(QWidget& window, const std::function<void()>& settle);

}  // namespace quillmere::tour
