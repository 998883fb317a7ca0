/*
 * Maps an application section to the widget that is shown for it. Home becomes a V2Home with its
 * update notice installed; the other sections get a transparent page whose object name tells them
 * apart. In both switches settings is the way out after the last case, so a value outside the
 * enumeration also ends there instead of leaving the function without a result.
 */
#include "ui/screens/screen_registry.h"

#include "ui/screens/v2_home.h"

namespace quillmere::ui {

namespace {

// A page that shows the shell's background until its screen exists.
QWidget* emptyPage(AppSection section, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(emptySectionPageName(section));
  page->setAttribute(Qt::WA_TranslucentBackground);
  return page;
}

}  // namespace

QString emptySectionPageName(AppSection section) {
  switch (section) {
    case AppSection::home:
      return QStringLiteral("section-page-home");
    case AppSection::servers:
      return QStringLiteral("section-page-servers");
    case AppSection::settings:
      break;
  }
  return QStringLiteral("section-page-settings");
}

QWidget* createSectionScreen(AppSection section, providers::ProviderContainer& container,
                             QWidget* parent) {
  switch (section) {
    case AppSection::home: {
      auto* home = new V2Home(container, nullptr, parent);
      // The notice is made with home as its parent, so home has to exist first. A null notice is
      // allowed: setUpdateNotice then hides the slot.
      home->setUpdateNotice(createUpdateNotice(container, home));
      return home;
    }
    case AppSection::servers:
      return emptyPage(section, parent);  // V2Locations
    case AppSection::settings:
      break;
  }
  return emptyPage(section, parent);  // V2Settings
}

QWidget* createUpdateStatus(providers::ProviderContainer& container, QWidget* parent) {
  (void)container;
  (void)parent;
  return nullptr;  // V2UpdateStatus
}

QWidget* createUpdateNotice(providers::ProviderContainer& container, QWidget* parent) {
  (void)container;
  (void)parent;
  return nullptr;  // the home screen's update notice
}

}  // namespace quillmere::ui
