// The locations and settings pages in the page scroll bar, the title bar's update button and the
// home update notice, driven by key on Qt's offscreen platform.
#include <QAccessible>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "recording_screen_actions.h"
#include "screens_fixture.h"
#include "service/readiness_failure.h"
#include "ui/elements/favourite_button.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_chip.h"
#include "ui/elements/v2_switch.h"
#include "ui/elements/v2_text.h"
#include "ui/screens/frame/v2_update_notice.h"
#include "ui/screens/frame/v2_update_status.h"
#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/location_row_delegate.h"
#include "ui/screens/locations/v2_locations.h"
#include "ui/screens/settings/v2_settings.h"

namespace quillmere::ui::testing {
namespace {

// The platform's scroll bar is light grey in the dark theme; both pages scroll with the page's own,
// which lies over the page's right edge: while it shows, the page keeps the screen's whole width
// and its content has equal insets on both sides.
TEST_F(ScreensTest, LocationsAndSettingsScrollWithThePageScrollBarOverThePage) {
  json::Json entries = json::Json::array();
  for (int i = 0; i < 12; ++i)
    entries.push_back(goodEntry(10 + i, "de", "Frankfurt"));
  loadCatalog(std::move(entries));
  V2Locations locations(*container);
  V2Settings settings(*container);
  auto* scroll = settings.findChild<QScrollArea*>("v2-settings-scroll");
  ASSERT_NE(scroll, nullptr);
  for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(locations.list()),
                                    static_cast<QAbstractScrollArea*>(scroll)}) {
    SCOPED_TRACE(area->objectName().toStdString());
    QWidget* screen = area->window();
    screen->resize(900, 400);
    screen->show();
    settle();
    const QScrollBar* bar = area->verticalScrollBar();
    EXPECT_NE(dynamic_cast<const design::PageScrollBar*>(bar), nullptr);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisibleTo(screen));
    EXPECT_EQ(area->viewport()->width(), screen->width());
    EXPECT_EQ(bar->mapTo(screen, QPoint(bar->width(), 0)).x(), screen->width());
    screen->hide();
  }
  // The first location's card and the settings' first card, 28 from either edge.
  locations.list()->doItemsLayout();
  const int first = locations.model()->rowOfLocation("10");
  const QRect row = locations.list()->visualRect(locations.model()->index(first));
  const QRect card =
      LocationRowDelegate::rowAreas(row, locations.model()->item(first).location).card;
  EXPECT_EQ(card.left(), 28);
  EXPECT_EQ(locations.width() - (card.right() + 1), 28);
  const QWidget* appearance = scroll->widget()->findChildren<design::V2Chip*>().front();
  const int left = appearance->mapTo(&settings, QPoint(0, 0)).x();
  EXPECT_EQ(left, 28 + 20);  // the page's inset, then the card's
  const QWidget* page = scroll->widget();
  EXPECT_EQ(page->width(), settings.width());
}

class UpdateElementsTest : public ScreensTest {};

TEST_F(UpdateElementsTest, HidingTheNoticeKeepsTheTitleBarButtonGreen) {
  V2UpdateStatus status(*container);
  V2UpdateNotice notice(*container);
  status.show();
  notice.resize(700, 120);
  notice.show();
  settle();
  ASSERT_EQ(updateChecks.size(), 1u);
  EXPECT_EQ(status.button()->objectName(), "title-update-status");
  EXPECT_FALSE(status.button()->isEnabled());
  EXPECT_EQ(notice.sizeHint().height(), 0);

  updateChecks.back().complete(newerRelease("1.2.49"));
  settle();
  EXPECT_EQ(status.button()->objectName(), "title-update-available");
  EXPECT_EQ(status.button()->toolTip(), "New version 1.2.49 is ready. Click to download it.");
  auto* card = notice.findChild<QWidget*>("home-update-available");
  ASSERT_TRUE(card->isVisible());
  auto* hide = notice.findChild<design::V2Button*>("home-update-hide");
  ASSERT_TRUE(hide->isVisible());

  // Both buttons open the fixed download page.
  QTest::mouseClick(notice.findChild<design::V2Button*>("home-update-get"), Qt::LeftButton);
  QTest::mouseClick(status.button(), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>(2, std::string(build::kWindowsDownloadPage)));

  QTest::mouseClick(hide, Qt::LeftButton);
  settle();
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(notice.sizeHint().height(), 0);
  EXPECT_EQ(container->read(update::dismissedUpdateProvider), "1.2.49");
  EXPECT_EQ(status.button()->objectName(), "title-update-available");

  // A muted button checks again; a newer version shows the card again.
  container->invalidate(update::updateProvider);
  settle();
  updateChecks.back().complete(newerRelease("1.2.50", /*forced=*/true));
  settle();
  EXPECT_TRUE(card->isVisible());
  EXPECT_FALSE(hide->isVisible());
  EXPECT_EQ(notice.findChild<design::V2Text*>("home-update-sentence")->text(),
            "This update is required. Download it from the QuillmereVPN website and run it to "
            "update.");
}

TEST_F(UpdateElementsTest, TheMutedButtonChecksAgain) {
  V2UpdateStatus status(*container);
  status.show();
  settle();
  updateChecks.back().complete(update::UpdateInfo::fallback());
  settle();
  EXPECT_EQ(status.button()->objectName(), "title-update-status");
  EXPECT_EQ(status.button()->toolTip(),
            QString::fromUtf8("Version 1.2.48 (build 54) · We’ll check "
                              "for updates again soon. Click to check now."));
  QTest::mouseClick(status.button(), Qt::LeftButton);
  settle();
  EXPECT_EQ(updateChecks.size(), 2u);
  EXPECT_EQ(status.button()->toolTip(), "Checking for updates…");
  EXPECT_FALSE(status.button()->isEnabled());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace quillmere::ui::testing
