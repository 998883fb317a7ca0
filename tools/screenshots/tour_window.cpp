#include "tour_window.h"

#include "tour.h"
#include "ui/main_window.h"

namespace quillmere::tour {

std::unique_ptr<QWidget> createTourWindow(providers::ProviderContainer&) {
  auto window = std::make_unique<ui::MainWindow>();
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  return window;
}

void showTourScreen(providers::ProviderContainer&, Screen) {}

void applyTourTheme(providers::ProviderContainer&, settings::AppThemeMode) {}

std::string missingTourScreen(const QWidget&, Screen) {
  return {};
}

}  // namespace quillmere::tour
