/*
 * Turns a section into its page or its page's object name, and creates the update widgets for
 * callers that know them only as QWidget.
 */
#include "ui/screens/frame/screen_registry.h"

#include "ui/screens/frame/v2_update_notice.h"
#include "ui/screens/frame/v2_update_status.h"
#include "ui/screens/home_screen/v2_home.h"
#include "ui/screens/locations/v2_locations.h"
#include "ui/screens/settings/v2_settings.h"

namespace quillmere::ui {

QString emptySectionPageName(AppSection section) {
  switch (section) {
    case AppSection::home:
      return QStringLiteral("section-page-home");
    case AppSection::servers:
      return QStringLiteral("section-page-servers");
    // Leaves the switch for the shared return, which also catches values outside the enum; without
    // a default label, compilers can warn about an unhandled new section.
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
      // Home must exist first, because it is passed as the notice's parent as well as receiving
      // it.
      home->setUpdateNotice(createUpdateNotice(container, home));
      return home;
    }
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
