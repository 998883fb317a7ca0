#include "ui/screens/screen_registry.h"

#include "ui/screens/v2_locations.h"
#include "ui/screens/v2_settings.h"
#include "ui/screens/v2_update_notice.h"
#include "ui/screens/v2_update_status.h"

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
  (void)container;
  switch (section) {
    case AppSection::home:
      return emptyPage(section, parent);  // V2Home
    case AppSection::servers:
      return new V2Locations(container, parent);
    case AppSection::settings:
      break;
  }
  return new V2Settings(container, parent);
}

QWidget* createUpdateStatus(providers::ProviderContainer& container, QWidget* parent) {
  (void)container;
  (void)parent;
  return new V2UpdateStatus(container, parent);
}

QWidget* createUpdateNotice(providers::ProviderContainer& container, QWidget* parent) {
  (void)container;
  (void)parent;
  return new V2UpdateNotice(container, parent);
}

}  // namespace quillmere::ui
