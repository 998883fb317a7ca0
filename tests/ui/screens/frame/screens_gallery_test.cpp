// The locations and settings screens and the two update elements rendered offscreen with fixed
// data, in both themes, into PNG files (one per state) for people to look at; and the rows of a
// catalog full of awkward entries, which must paint without crashing and keep every part inside its
// card.
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "platform/motion_preferences.h"
#include "screens_fixture.h"
#include "ui/elements/aurora_background.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_motion_host.h"
#include "ui/elements/v2_theme_host.h"
#include "ui/screens/frame/v2_update_notice.h"
#include "ui/screens/frame/v2_update_status.h"
#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/location_row_delegate.h"
#include "ui/screens/locations/v2_locations.h"
#include "ui/screens/settings/v2_settings.h"

namespace quillmere::ui::testing {
namespace {

using Kind = LocationListModel::Kind;

// mkpath also makes missing parent directories and succeeds when the directory is already there,
// so each save can call this again. Its result is not checked here; a directory that could not be
// made shows up as a failed image.save in save().
QString outputDirectory() {
  const QString dir = QString::fromUtf8(QM_TEST_OUTPUT_DIR) + "/screens";
  QDir().mkpath(dir);
  return dir;
}

// Returned by value, so a caller can overwrite single keys of its copy before pushing it.
json::Json entry(int id, const std::string& country, const std::string& city) {
  return goodEntry(id, country, city);
}

// A small catalog with each kind of row: a favourite, a degraded one, the three transports, no
// latency, and three that are listed but not offered.
json::Json galleryCatalog() {
  // The tests pick entries by these ids, written as strings: "2" with "fr" is Paris, "3" with "gb"
  // is London. Renumbering an entry means changing the tests as well.
  json::Json entries = json::Json::array();
  entries.push_back(entry(1, "de", "Frankfurt"));
  json::Json paris = entry(2, "fr", "Paris");
  paris["measured_latency_ms"] = 18;
  entries.push_back(paris);
  json::Json london = entry(3, "gb", "London");
  london["protocol"] = "TCP";
  london["port"] = 443;
  london["measured_latency_ms"] = 96;
  entries.push_back(london);
  json::Json tokyo = entry(4, "jp", "Tokyo");
  tokyo["health_status"] = "DEGRADED";
  tokyo["measured_latency_ms"] = 210;
  entries.push_back(tokyo);
  json::Json newYork = entry(5, "us", "New York");
  newYork["protocol"] = "TCP";
  newYork["measured_latency_ms"] = 0;
  entries.push_back(newYork);
  entries.push_back(entry(6, "nl", "Amsterdam"));
  entries.push_back(entry(7, "se", "Stockholm"));
  json::Json zurich = entry(8, "ch", "Zurich");
  // This entry and the next two are the ones not offered, each for a different reason. openGroup()
  // needs the group row they are listed under and fails the test without one.
  zurich["windows_compatibility_v1"] = "compression";
  entries.push_back(zurich);
  json::Json seoul = entry(9, "kr", "Seoul");
  seoul["windows_compatibility_v1"] = "failed";
  entries.push_back(seoul);
  json::Json dublin = entry(10, "ie", "Dublin");
  dublin["is_connectable"] = false;
  entries.push_back(dublin);
  return entries;
}

// Entries a careless catalog could send: empty, very long, right-to-left and combining-mark names,
// unknown and empty country codes, the extreme ports and latencies.
json::Json awkwardCatalog() {
  json::Json entries = json::Json::array();
  entries.push_back(entry(21, "de", ""));
  // A name far wider than any card; the test finds this row by id "22" and photographs it.
  entries.push_back(entry(22, "us", std::string(400, 'W')));
  json::Json rtl = entry(23, "il", "תל אביב-יפו");
  rtl["measured_latency_ms"] = 1e9;
  entries.push_back(rtl);
  entries.push_back(entry(24, "is", "Reykjavík Z̵̛a̸͔l̷̨g̶͇o̴͓"));
  entries.push_back(entry(25, "zz", "Nowhere"));
  entries.push_back(entry(26, "", "Unlisted"));
  json::Json low = entry(27, "ae", "Dubai");
  low["port"] = 1;
  low["measured_latency_ms"] = 0;
  entries.push_back(low);
  json::Json high = entry(28, "sg", "Singapore");
  high["port"] = 65535;
  high["protocol"] = "TCP";
  high["measured_latency_ms"] = -1;
  entries.push_back(high);
  json::Json zero = entry(29, "au", "Sydney");
  zero["port"] = 0;
  entries.push_back(zero);
  // Filler that makes the list long enough to scroll. The codes repeat every ten entries, so each
  // country gets three: "be" has ids 100, 110 and 120, named City 1, City 11 and City 21.
  for (int i = 0; i < 30; ++i) {
    static const char* const codes[] = {"be", "bg", "br", "cl", "co", "cr", "cz", "dk", "ee", "es"};
    entries.push_back(entry(100 + i, codes[i % 10], "City " + std::to_string(i + 1)));
  }
  return entries;
}

// Builds one window at a time around a screen and saves pictures of it. The container outlives the
// windows, so filters, settings and finished checks carry over from one theme's round to the next.
class ScreensGalleryTest : public ScreensTest {
 protected:
  ScreensGalleryTest() {
    motion.set(false);  // theme changes at once
    design::V2MotionHost::instance().setPreferences(&motion);
  }
  // The motion host keeps a pointer to `motion`, a member that dies right after this body, so the
  // pointer is cleared here. The window goes first, while its widgets can still ask for the
  // preferences.
  ~ScreensGalleryTest() override {
    window.reset();
    design::V2MotionHost::instance().setPreferences(nullptr);
  }

  // `screen` on the page background, in a window of `size`.
  template <class Screen>
  Screen* show(QSize size) {
    // The assignment destroys the previous window together with its screen. The returned screen
    // belongs to the new window, so a caller's pointer is valid until the next show() or reset.
    window = std::make_unique<design::AuroraBackground>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new Screen(*container, window.get());
    layout->addWidget(screen);
    window->resize(size);
    window->show();
    settle();
    return screen;
  }
  // Settles first, so callers can change state and save straight away. A failed ASSERT leaves this
  // helper but not the calling test, which goes on to its next picture with the failure recorded.
  // The name comes without extension: "locations-dark" becomes locations-dark.png.
  void save(const QString& name) {
    settle();
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(outputDirectory() + "/" + name + ".png"));
  }
  // Clicks the first group row as a user would. The function returns void because FAIL() requires
  // it.
  static void openGroup(V2Locations* screen) {
    for (int row = 0; row < screen->model()->count(); ++row) {
      if (screen->model()->item(row).kind != Kind::group) continue;
      QListView* list = screen->list();
      // The click lands at the row's place in the viewport, so the row must be scrolled into view
      // and the layout brought up to date before visualRect is asked.
      list->scrollTo(screen->model()->index(row), QAbstractItemView::PositionAtTop);
      list->doItemsLayout();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualRect(screen->model()->index(row)).center());
      return;
    }
    FAIL() << "no unavailable group";
  }

  platform::FakeMotionPreferences motion;
  std::unique_ptr<QWidget> window;
};

TEST_F(ScreensGalleryTest, Locations) {
  store->preset(catalog::kFavouritesKey, json::Json::array({"2", "4"}));
  loadCatalog(galleryCatalog());
  // The id and country must name an offered entry of galleryCatalog(), as the result is
  // dereferenced directly.
  container->read(connection::vpnProvider.notifier())
      ->selectServer(*servers().currentEligible("2", "fr"));
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    const QString theme = dark ? "dark" : "light";
    auto* screen = show<V2Locations>({920, 900});
    save("locations-" + theme);
    // Opened after the first picture, which therefore shows the group as the screen first presents
    // it.
    openGroup(screen);
    screen->list()->scrollToBottom();
    save("locations-unavailable-open-" + theme);
  }
}

// While a connection is being made: the busy sentence, rows drawn disabled, the loading line of
// the connect's catalog check.
TEST_F(ScreensGalleryTest, LocationsWhileConnecting) {
  store->preset(catalog::kFavouritesKey, json::Json::array({"2"}));
  loadCatalog(galleryCatalog());
  // Must be set before connect(), so that the attempt stays unfinished while both themes are
  // drawn.
  facade->answerConnects = false;
  (void)container->read(connection::vpnProvider.notifier())
      ->connect(*servers().currentEligible("3", "gb"));
  settle();
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    show<V2Locations>({920, 900});
    save(QString("locations-connecting-") + (dark ? "dark" : "light"));
  }
  // Answers the catalog check that was kept waiting for the loading line, so the test does not end
  // with it pending.
  loader.answer(galleryCatalog());
  settle();
}

TEST_F(ScreensGalleryTest, LocationsCards) {
  (void)container->read(catalog::serversProvider);
  settle();
  // The first load fails before any catalog has arrived, which is what brings up the availability
  // card.
  loader.fail(TimeoutError("Availability timeout"));
  settle();
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    show<V2Locations>({920, 760});
    save(QString("locations-availability-card-") + (dark ? "dark" : "light"));
  }
  loop.advance(std::chrono::seconds(6));
  (void)container->read(catalog::serversProvider.notifier())->refresh();
  settle();
  loader.answer(galleryCatalog());
  settle();
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    auto* screen = show<V2Locations>({920, 760});
    auto* search = screen->findChild<QLineEdit*>("locations-search");
    QTest::keyClicks(search, "atlantis");
    save(QString("locations-no-match-") + (dark ? "dark" : "light"));
    search->clear();
    // QLineEdit::clear() emits textChanged but not textEdited, which Qt keeps for edits by the
    // user, so the signal is sent by hand to report the emptied search.
    Q_EMIT search->textEdited(QString());
    // This test stores no favourites, so the filter leaves an empty list.
    container->read(catalog::serversProvider.notifier())->setFilter(catalog::ServerFilter::fav);
    save(QString("locations-no-favourites-") + (dark ? "dark" : "light"));
    // The filter lives in the container and would outlast this window; without this the light
    // round would start under the favourites filter.
    container->read(catalog::serversProvider.notifier())->setFilter(catalog::ServerFilter::premium);
  }
}

// Every part of every row stays inside its card, at a wide and at the narrowest usable width, and
// the whole list paints (under the sanitizers) however odd the entries are.
TEST_F(ScreensGalleryTest, AwkwardEntriesStayInsideTheirCards) {
  loadCatalog(awkwardCatalog());
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    for (const int width : {920, 420}) {
      auto* screen = show<V2Locations>({width, 900});
      QListView* list = screen->list();
      int checked = 0;
      for (int row = 0; row < screen->model()->count(); ++row) {
        if (screen->model()->item(row).kind != Kind::location) continue;
        // The areas are computed from a rectangle at the origin with the viewport's real width, so
        // rows scrolled out of view are checked too.
        const QRect rect(0, 0, list->viewport()->width(), 96);
        const auto a = LocationRowDelegate::rowAreas(rect, screen->model()->item(row).location);
        SCOPED_TRACE(screen->model()->item(row).location.id);
        EXPECT_TRUE(a.card.contains(a.flag));
        EXPECT_TRUE(a.card.contains(a.star));
        EXPECT_TRUE(a.card.contains(a.latency));
        EXPECT_TRUE(a.card.contains(a.bars));
        // The title has no check against the card itself: it is held between the flag and the
        // bars, which are both inside.
        EXPECT_LE(a.title.right(), a.bars.left());
        EXPECT_GE(a.title.left(), a.flag.right());
        ++checked;
      }
      // Keeps the loop from passing without having checked anything: every location the filter
      // lets through must have had its row.
      EXPECT_EQ(checked, static_cast<int>(servers().filtered().size()));
      if (width == 920) {
        list->scrollTo(screen->model()->index(screen->model()->rowOfLocation("22")),
                       QAbstractItemView::PositionAtTop);
        save(QString("locations-long-list-") + (dark ? "dark" : "light"));
      }
      // Page through the whole list: every row paints.
      for (int value = 0; value <= list->verticalScrollBar()->maximum();
           value += list->verticalScrollBar()->pageStep()) {
        // grab() paints the window at once, even offscreen; the picture is dropped because the
        // painting itself is the test.
        list->verticalScrollBar()->setValue(value);
        (void)window->grab();
      }
      list->scrollToBottom();
      if (width != 920) save(QString("locations-narrow-end-") + (dark ? "dark" : "light"));
    }
  }
}

TEST_F(ScreensGalleryTest, SettingsAndUpdates) {
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    // The theme host sets the colours and the stored mode is what the settings hold, so both are
    // set to agree in the picture.
    container->read(settings::settingsProvider.notifier())
        ->setThemeMode(dark ? settings::AppThemeMode::dark : settings::AppThemeMode::light);
    show<V2Settings>({920, 1500});
    // A check may not have been started, or may have been completed in the dark round, so both
    // cases are skipped.
    if (!readinessChecks.empty() && !readinessChecks.back().isCompleted()) {
      readinessChecks.back().complete(service::ServiceReadiness::available);
    }
    if (!updateChecks.empty() && !updateChecks.back().isCompleted()) {
      // Completed before the update elements are built below: without an available update the
      // notice has no height and the title bar button stays muted.
      updateChecks.back().complete(newerRelease("1.2.49"));
    }
    save(QString("settings-") + (dark ? "dark" : "light"));

    window = std::make_unique<design::AuroraBackground>();
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(28, 16, 28, 16);
    auto* titleRow = new QHBoxLayout;
    titleRow->addStretch(1);
    titleRow->addWidget(new V2UpdateStatus(*container));
    // Adding the row to the window's layout also gives the status element its parent, and so its
    // owner.
    column->addLayout(titleRow);
    column->addSpacing(16);
    column->addWidget(new V2UpdateNotice(*container));
    // Takes up the spare height, so the notice stays at the top.
    column->addStretch(1);
    window->resize(860, 200);
    window->show();
    save(QString("update-elements-") + (dark ? "dark" : "light"));
  }
}

}  // namespace
}  // namespace quillmere::ui::testing
