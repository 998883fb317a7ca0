#include "tour_window.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tour.h"
#include "ui/design/v2_theme_binding.h"
#include "ui/main_window.h"
#include "ui/screens/location_list_model.h"
#include "ui/screens/screen_registry.h"
#include "ui/screens/v2_locations.h"
#include "ui/screens/v2_shell.h"
#include "ui/section/app_section.h"

namespace quillmere::tour {

namespace {

ui::AppSection sectionOf(Screen screen) {
  switch (screen) {
    case Screen::home:
      return ui::AppSection::home;
    case Screen::locations:
      return ui::AppSection::servers;
    case Screen::settings:
      break;
  }
  return ui::AppSection::settings;
}

// The window, with the theme binding the window program keeps beside it.
class TourWindow final : public QWidget {
 public:
  explicit TourWindow(providers::ProviderContainer& container) : theme_(container) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    window_ = new ui::MainWindow(container);
    layout->addWidget(window_);
  }
  ui::MainWindow* window() const { return window_; }

 private:
  ui::design::V2ThemeBinding theme_;
  ui::MainWindow* window_;
};

ui::V2Shell* shellOf(QWidget& window) {
  return static_cast<TourWindow&>(window).window()->shell();
}

}  // namespace

std::unique_ptr<QWidget> createTourWindow(providers::ProviderContainer& container) {
  auto window = std::make_unique<TourWindow>(container);
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  return window;
}

void showTourScreen(providers::ProviderContainer& container, Screen screen) {
  container.read(ui::sectionProvider.notifier())->set(sectionOf(screen));
}

void applyTourTheme(providers::ProviderContainer&, settings::AppThemeMode) {
  // The theme binding follows the settings controller, which the tour has just changed.
}

std::string missingTourScreen(QWidget& window, Screen screen) {
  ui::V2Shell* shell = shellOf(window);
  shell->flush();
  const QWidget* shown = shell->sectionArea()->screen();
  if (shell->section() != sectionOf(screen) || shown == nullptr) {
    return std::string("the ") + screenName(screen) + " section is not shown";
  }
  return {};
}

bool isEmptyTourScreen(QWidget& window, Screen screen) {
  const QWidget* shown = shellOf(window)->sectionArea()->screen();
  return shown != nullptr && shown->objectName() == ui::emptySectionPageName(sectionOf(screen));
}

int hiddenTourPageHeight(QWidget& window) {
  QWidget* shown = shellOf(window)->sectionArea()->screen();
  if (shown == nullptr) return 0;
  int hidden = 0;
  for (QAbstractScrollArea* area : shown->findChildren<QAbstractScrollArea*>()) {
    if (area->isVisible()) hidden = std::max(hidden, area->verticalScrollBar()->maximum());
  }
  return hidden;
}

void setTourSearchField(QWidget& window, const std::string& text) {
  auto* field = window.findChild<QLineEdit*>("locations-search");
  if (field != nullptr) field->setText(QString::fromStdString(text));
}

}  // namespace quillmere::tour
