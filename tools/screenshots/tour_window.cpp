/*
 * Builds the tour's window and works on its widgets directly where the provider state is not
 * enough: checking which page is shown, measuring what scrolls, filling the search field and
 * clicking a list header. Functions that reach the shell go through shellOf(), which expects the
 * window made by createTourWindow(). Nothing here moves the clock; the caller does so between
 * calls, or passes a callback for it.
 */
#include "tour_window.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tour.h"
#include "ui/screens/frame/main_window.h"
#include "ui/screens/frame/screen_registry.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/screens/frame/v2_theme_binding.h"
#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/v2_locations.h"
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
  // Settings shares this return with any value outside the enum, so the function always yields a
  // section.
  return ui::AppSection::settings;
}

// The window, with the theme binding the window program keeps beside it.
class TourWindow final : public QWidget {
 public:
  explicit TourWindow(providers::ProviderContainer& container) : theme_(container) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding it to the layout makes this widget its Qt parent, which then deletes it; window_ is
    // only a borrowed pointer.
    window_ = new ui::MainWindow(container);
    layout->addWidget(window_);
  }
  ui::MainWindow* window() const { return window_; }

 private:
  ui::design::V2ThemeBinding theme_;
  ui::MainWindow* window_;
};

ui::V2Shell* shellOf(QWidget& window) {
  // The cast is unchecked, so passing any widget other than one from createTourWindow() is
  // undefined behaviour.
  return static_cast<TourWindow&>(window).window()->shell();
}

}  // namespace

std::unique_ptr<QWidget> createTourWindow(providers::ProviderContainer& container) {
  auto window = std::make_unique<TourWindow>(container);
  // Set before show(), so the window is laid out and counts as visible without appearing on the
  // desktop. hiddenTourPageHeight() depends on that visibility.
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
  // Flushed first, so the section and screen are read after the shell has dealt with its
  // outstanding work.
  shell->flush();
  const QWidget* shown = shell->sectionArea()->screen();
  if (shell->section() != sectionOf(screen) || shown == nullptr) {
    return std::string("the ") + screenName(screen) + " section is not shown";
  }
  return {};
}

bool isEmptyTourScreen(QWidget& window, Screen screen) {
  const QWidget* shown = shellOf(window)->sectionArea()->screen();
  // The placeholder page is recognised by its object name. No page at all gives false, as
  // missingTourScreen() reports that case.
  return shown != nullptr && shown->objectName() == ui::emptySectionPageName(sectionOf(screen));
}

int hiddenTourPageHeight(QWidget& window) {
  QWidget* shown = shellOf(window)->sectionArea()->screen();
  if (shown == nullptr) return 0;
  int hidden = 0;
  for (QAbstractScrollArea* area : shown->findChildren<QAbstractScrollArea*>()) {
    // Takes the largest range, not the sum, because growing the window helps all areas at once:
    // 120 and 300 hidden give 300. Areas that are not visible do not count.
    if (area->isVisible()) hidden = std::max(hidden, area->verticalScrollBar()->maximum());
  }
  return hidden;
}

void setTourSearchField(QWidget& window, const std::string& text) {
  auto* field = window.findChild<QLineEdit*>("locations-search");
  // Without the field this does nothing and reports nothing.
  if (field != nullptr) field->setText(QString::fromStdString(text));
}

std::string openTourUnavailableGroup(QWidget& window, const std::function<void()>& settle) {
  // The screen's class has no meta-object of its own: found by its name, then cast.
  auto* screen = dynamic_cast<ui::V2Locations*>(window.findChild<QWidget*>("v2-locations"));
  if (screen == nullptr) return "the locations screen is not shown";
  QListView* list = screen->list();
  const ui::LocationListModel* model = screen->model();
  // Becomes the first row of the group kind; -1 means that none was found.
  int group = -1;
  for (int row = 0; row < model->count() && group < 0; ++row) {
    if (model->kind(row) == ui::LocationListModel::Kind::group) group = row;
  }
  if (group < 0) return "the locations screen shows no unavailable group";
  const QModelIndex header = list->model()->index(group, 0);
  list->scrollTo(header, QAbstractItemView::PositionAtBottom);
  // The scroll has to take effect before the rectangle is read, or the click would aim at the
  // header's old place.
  settle();
  const QRect rect = list->visualRect(header);
  // The click goes to the header's centre in viewport coordinates, so that point must be inside
  // the visible part.
  if (!list->viewport()->rect().contains(rect.center()))
    return "the unavailable group's header cannot be scrolled into sight";
  const QPointF at = rect.center();
  const QPointF global = list->viewport()->mapToGlobal(at);
  // Item views take mouse input on their viewport, so the events go there. The press lists the
  // left button as held and the release below lists none, as Qt reports a real click.
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(list->viewport(), &release);
  settle();
  // The bounds test comes before the next row is read, as the group may be the last one. An open
  // group must be followed directly by an unavailable location.
  if (!model->item(group).groupOpen || group + 1 >= model->count() ||
      model->kind(group + 1) != ui::LocationListModel::Kind::unavailable)
    return "a click on the unavailable group's header did not open it";
  // The rows laid out, down to the end of the list.
  for (int round = 0; round < 3; ++round) {
    // Laying out rows can raise the maximum, so a single jump might stop short of the end; the
    // jump is repeated after each settling.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    settle();
  }
  return {};
}

}  // namespace quillmere::tour
