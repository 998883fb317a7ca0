// The locations screen, driven by key on Qt's offscreen platform.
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
#include "ui/elements/favourite_button.h"
#include "ui/elements/page_scroll_bar.h"
#include "ui/elements/v2_assets.h"
#include "ui/elements/v2_button.h"
#include "ui/elements/v2_chip.h"
#include "ui/elements/v2_text.h"
#include "ui/screens/locations/location_list_model.h"
#include "ui/screens/locations/location_row_delegate.h"
#include "ui/screens/locations/v2_locations.h"

namespace quillmere::ui::testing {
namespace {

using Kind = LocationListModel::Kind;

json::Json threeLocations() {
  return json::Json::array(
      {goodEntry(7, "de", "Frankfurt"), goodEntry(8, "fr", "Paris"), goodEntry(9, "gb", "London")});
}

class LocationsScreenTest : public ScreensTest {
 protected:
  // With `actions`, presses ask them instead of the container's controllers.
  void open(std::unique_ptr<ScreenActions> actions = nullptr) {
    screen = std::make_unique<V2Locations>(*container, std::move(actions));
    screen->resize(900, 800);
    screen->show();
    settle();
    screen->list()->doItemsLayout();
  }
  std::vector<std::string> listedIds() const {
    std::vector<std::string> ids;
    for (int row = 0; row < screen->model()->count(); ++row) {
      if (screen->model()->item(row).kind == Kind::location) {
        ids.push_back(screen->model()->item(row).location.id);
      }
    }
    return ids;
  }
  // Presses at a point of a row, relative to the row's card.
  void press(int row, bool star = false) {
    QListView* list = screen->list();
    list->scrollTo(screen->model()->index(row));
    list->doItemsLayout();
    const QRect rect = list->visualRect(screen->model()->index(row));
    const auto areas = LocationRowDelegate::rowAreas(rect, screen->model()->item(row).location);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      star ? areas.star.center() : areas.title.center());
  }
  QString countText() const {
    return screen->findChild<design::V2Text*>("v2-location-count")->text();
  }

  std::unique_ptr<V2Locations> screen;
};

TEST_F(LocationsScreenTest, TypingInTheSearchFieldFiltersTheList) {
  store->preset(catalog::kFavouritesKey, json::Json::array({"8"}));
  loadCatalog(threeLocations());
  open();
  EXPECT_EQ(countText(), "3 available servers");
  EXPECT_EQ(listedIds().size(), 3u);

  auto* search = screen->findChild<QLineEdit*>("locations-search");
  ASSERT_NE(search, nullptr);
  QTest::keyClicks(search, "  PAR");
  settle();
  EXPECT_EQ(servers().searchQuery, "  PAR");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"8"});
  EXPECT_EQ(countText(), "1 available servers");

  // Nothing matches a pasted long or broken text; the list is just empty.
  search->setText(QString(10000, QChar('x')) + QChar(0x7) + QString::fromUtf8("\xff"));
  Q_EMIT search->textEdited(search->text());
  settle();
  EXPECT_TRUE(listedIds().empty());
  EXPECT_TRUE(screen->findChild<QWidget*>("locations-empty-card")->isVisible());

  // The search outlives the screen: a new one starts with it.
  search->clear();
  QTest::keyClicks(search, "lon");
  settle();
  screen.reset();
  open();
  EXPECT_EQ(screen->findChild<QLineEdit*>("locations-search")->text(), "lon");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"9"});
}

// The list's rows are made from the catalog record they were drawn from: a newer record published
// before the list follows it (its update waits for the end of the turn) leaves them intact.
TEST_F(LocationsScreenTest, RowsShownUntilTheListFollowsANewRecordStayIntact) {
  loadCatalog(threeLocations());
  open();
  ASSERT_EQ(listedIds().size(), 3u);
  auto notifier = container->read(catalog::serversProvider.notifier());
  notifier->setSearch("par");
  notifier->toggleFavourite("7");
  // Painted and read before the list has heard of either change.
  (void)screen->list()->viewport()->grab();
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"7", "8", "9"}));
  EXPECT_FALSE(screen->model()->item(screen->model()->rowOfLocation("7")).location.favourite);
  settle();
  EXPECT_EQ(listedIds(), std::vector<std::string>{"8"});
  notifier->setSearch("");
  settle();
  EXPECT_EQ(listedIds().size(), 3u);
  EXPECT_TRUE(screen->model()->item(screen->model()->rowOfLocation("7")).location.favourite);
}

TEST_F(LocationsScreenTest, OpeningRefreshesOnceBehindTheCurrentTaskUnlessDiscardedFirst) {
  loadCatalog(threeLocations());
  loop.advance(6s);
  const int loads = loader.calls;
  screen = std::make_unique<V2Locations>(*container);
  EXPECT_EQ(loader.calls, loads);
  loop.advance(0ms);
  EXPECT_EQ(loader.calls, loads + 1);
  loader.answer(threeLocations());
  loop.advance(6s);

  // A screen discarded before its queued task asks for nothing.
  screen = std::make_unique<V2Locations>(*container);
  screen.reset();
  loop.advance(0ms);
  EXPECT_EQ(loader.calls, loads + 1);
}

TEST_F(LocationsScreenTest, TappingALapsedLocationRefreshesAndStays) {
  loadCatalog(threeLocations());
  setSection(AppSection::servers);
  open();
  loop.advance(6s);
  ASSERT_EQ(listedIds().size(), 3u);
  // The catalog lapses while the list still shows it (nothing has run since).
  loop.jump(25s);
  const int loads = loader.calls;
  press(screen->model()->rowOfLocation("7"));
  EXPECT_EQ(loader.calls, loads + 1);
  settle();
  EXPECT_EQ(section(), AppSection::servers);
  EXPECT_FALSE(container->read(connection::vpnProvider).currentServer);
}

TEST_F(LocationsScreenTest, TappingWhileDisconnectedSelectsAndWhileConnectedSwitches) {
  loadCatalog(threeLocations());
  facade->ipOf = {{"7", "10.0.0.8"}, {"8", "10.0.0.9"}, {"9", "10.0.0.10"}};
  setSection(AppSection::servers);
  open();
  press(screen->model()->rowOfLocation("8"));
  settle();
  EXPECT_EQ(section(), AppSection::home);
  ASSERT_TRUE(container->read(connection::vpnProvider).currentServer);
  EXPECT_EQ(container->read(connection::vpnProvider).currentServer->id, "8");

  // Connect to Paris, then choose London from the list: a switch, and home again.
  auto vpn = container->read(connection::vpnProvider.notifier());
  (void)vpn->connect(*container->read(connection::vpnProvider).currentServer);
  settle();
  loader.answer(threeLocations());  // the connect's revalidation
  loop.advance(2s);
  ASSERT_EQ(vpn->state().status, connection::VpnStatus::connected);
  setSection(AppSection::servers);
  settle();
  EXPECT_TRUE(screen->model()->item(screen->model()->rowOfLocation("8")).location.selected);
  press(screen->model()->rowOfLocation("9"));
  settle();
  EXPECT_EQ(section(), AppSection::home);
  loop.advance(2s);
  ASSERT_FALSE(facade->requests.empty());
  EXPECT_EQ(facade->requests.back().serverId, "9");
}

// What a tap asks of the screen's actions, judged from the states at the press: a selection and
// home while disconnected, a switch and home while connected, nothing for a lapsed catalog.
TEST_F(LocationsScreenTest, ATapAsksTheScreensActionsForWhatItsStatesCallFor) {
  loadCatalog(threeLocations());
  facade->ipOf = {{"7", "10.0.0.8"}, {"8", "10.0.0.9"}, {"9", "10.0.0.10"}};
  setSection(AppSection::servers);
  ScreenRequests asked;
  open(std::make_unique<RecordingScreenActions>(asked));
  press(screen->model()->rowOfLocation("8"));
  settle();
  ASSERT_EQ(asked.selects.size(), 1u);
  EXPECT_EQ(asked.selects[0].id, "8");
  EXPECT_TRUE(asked.connects.empty());
  EXPECT_EQ(asked.sections, std::vector<AppSection>{AppSection::home});
  EXPECT_FALSE(container->read(connection::vpnProvider).currentServer) << "only asked";

  auto vpn = container->read(connection::vpnProvider.notifier());
  (void)vpn->connect(*servers().currentEligible("7", "DE"));
  settle();
  loader.answer(threeLocations());  // the connect's revalidation
  loop.advance(2s);
  ASSERT_EQ(vpn->state().status, connection::VpnStatus::connected);
  const std::size_t sent = facade->requests.size();
  press(screen->model()->rowOfLocation("9"));
  settle();
  ASSERT_EQ(asked.connects.size(), 1u);
  EXPECT_EQ(asked.connects[0].id, "9");
  EXPECT_EQ(asked.sections.size(), 2u);
  EXPECT_EQ(asked.sections.back(), AppSection::home);
  loop.advance(2s);
  EXPECT_EQ(facade->requests.size(), sent) << "the screen switched nothing itself";

  // A catalog that lapsed since the list was drawn: the tap refreshes it and asks for nothing.
  loop.jump(25s);
  press(screen->model()->rowOfLocation("8"));
  settle();
  EXPECT_EQ(asked.connects.size(), 1u);
  EXPECT_EQ(asked.selects.size(), 1u);
  EXPECT_EQ(asked.sections.size(), 2u);
  loader.answer(threeLocations());
}

TEST_F(LocationsScreenTest, WhileBusyRowsDoNothingButTheStarStillWorks) {
  loadCatalog(threeLocations());
  facade->ipOf = {{"7", "10.0.0.8"}};
  facade->answerConnects = false;
  setSection(AppSection::servers);
  open();
  auto vpn = container->read(connection::vpnProvider.notifier());
  (void)vpn->connect(*servers().currentEligible("7", "DE"));
  settle();
  ASSERT_EQ(vpn->state().status, connection::VpnStatus::connecting);
  EXPECT_TRUE(screen->findChild<QWidget*>("locations-busy")->isVisible());

  const int paris = screen->model()->rowOfLocation("8");
  EXPECT_FALSE(screen->model()->item(paris).location.enabled);
  press(paris);
  settle();
  EXPECT_EQ(section(), AppSection::servers);
  EXPECT_EQ(vpn->state().currentServer->id, "7");

  press(paris, /*star=*/true);
  settle();
  EXPECT_EQ(servers().favouriteIds, std::vector<std::string>{"8"});
  EXPECT_TRUE(screen->model()->item(paris).location.favourite);
  loader.answer(threeLocations());
}

// The current row's star is a button of its own: Tab from the list reaches it with its ring, Space
// and Enter toggle the favourite, and assistive technologies hear its name and state.
TEST_F(LocationsScreenTest, TheFavouriteButtonWorksByKeyboardAndTellsItsState) {
  loadCatalog(threeLocations());
  open();
  QApplication::setActiveWindow(screen.get());
  QListView* list = screen->list();
  auto* star = screen->findChild<design::FavouriteButton*>("v2-location-favourite");
  ASSERT_NE(star, nullptr);
  const int paris = screen->model()->rowOfLocation("8");
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentIndex(screen->model()->index(paris));
  settle();
  ASSERT_TRUE(star->isVisible());
  // It lies over the star of the current row.
  const QRect rect = list->visualRect(screen->model()->index(paris));
  EXPECT_EQ(star->geometry(),
            LocationRowDelegate::rowAreas(rect, screen->model()->item(paris).location).star);

  QTest::keyClick(list, Qt::Key_Tab);
  ASSERT_TRUE(star->hasFocus());
  EXPECT_TRUE(star->showsFocusRing());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(star);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), "Add Paris to favourites");
  EXPECT_TRUE(a->state().checkable);
  EXPECT_FALSE(a->state().checked);

  QTest::keyClick(star, Qt::Key_Space);
  settle();
  EXPECT_EQ(servers().favouriteIds, std::vector<std::string>{"8"});
  EXPECT_EQ(a->text(QAccessible::Name), "Remove Paris from favourites");
  EXPECT_TRUE(a->state().checked);
  EXPECT_TRUE(star->hasFocus());

  QTest::keyClick(star, Qt::Key_Return);
  settle();
  EXPECT_TRUE(servers().favouriteIds.empty());
  EXPECT_FALSE(a->state().checked);

  // Back to the list, another row: the button follows the current row.
  QTest::keyClick(star, Qt::Key_Backtab);
  ASSERT_TRUE(list->hasFocus());
  const int london = screen->model()->rowOfLocation("9");
  list->setCurrentIndex(screen->model()->index(london));
  settle();
  EXPECT_EQ(a->text(QAccessible::Name), "Add London to favourites");
}

TEST_F(LocationsScreenTest, FavouritesChipFiltersAndAPressedChipStaysSelected) {
  store->preset(catalog::kFavouritesKey, json::Json::array({"9"}));
  loadCatalog(threeLocations());
  open();
  auto* favourites = screen->findChild<design::V2Chip*>("locations-filter-favourites");
  auto* all = screen->findChild<design::V2Chip*>("locations-filter-all");
  EXPECT_TRUE(all->isSelected());
  for (int press = 0; press < 2; ++press) {
    QTest::mouseClick(favourites, Qt::LeftButton);
    settle();
    EXPECT_EQ(servers().filter, catalog::ServerFilter::fav);
    EXPECT_TRUE(favourites->isSelected());
    EXPECT_FALSE(all->isSelected());
    EXPECT_EQ(listedIds(), std::vector<std::string>{"9"});
  }
}

// What a tooltip label shows of its text (Qt takes a text that looks like markup as markup).
QString shownText(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

// The row answers the tooltip of the part under the pointer.
TEST_F(LocationsScreenTest, RowTooltipsByPart) {
  store->preset(catalog::kFavouritesKey, json::Json::array({"8"}));
  loadCatalog(threeLocations());
  open();
  QListView* list = screen->list();
  const auto tipAt = [&](const std::string& id, auto part) {
    const int row = screen->model()->rowOfLocation(id);
    list->scrollTo(screen->model()->index(row));
    list->doItemsLayout();
    const QRect rect = list->visualRect(screen->model()->index(row));
    const QPoint at =
        part(LocationRowDelegate::rowAreas(rect, screen->model()->item(row).location));
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? shownText(QToolTip::text()) : QString();
  };
  using Areas = LocationRowDelegate::RowAreas;
  EXPECT_EQ(tipAt("8", [](const Areas& a) { return a.star.center(); }),
            "Remove Paris from favourites");
  EXPECT_EQ(tipAt("7", [](const Areas& a) { return a.star.center(); }),
            "Add Frankfurt to favourites");
  EXPECT_EQ(tipAt("7", [](const Areas& a) { return a.latency.center(); }),
            "Verified monitor probe RTT, not a live device ping");
  EXPECT_EQ(tipAt("7", [](const Areas& a) { return a.subtitle.center(); }),
            "QuillmereVPN is the VPN service brand. Infrastructure may be operated by third-party "
            "suppliers.");
}

// Names from the API, through the real parser, are drawn as plain text on one line: every row
// keeps the height of an ordinary one, no title holds a control character, and the star's
// tooltip shows markup as the text it is.
TEST_F(LocationsScreenTest, HostileNamesStayPlainTextOnOneLine) {
  json::Json entries = hostileDocument()["servers"];
  entries.push_back(goodEntry(7, "de", "Frankfurt"));
  loadCatalog(entries);
  open();
  QListView* list = screen->list();
  const int ordinary =
      list->visualRect(screen->model()->index(screen->model()->rowOfLocation("7"))).height();
  const std::vector<HostileName> names = hostileNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].label);
    const int row = screen->model()->rowOfLocation(std::to_string(100 + i));
    ASSERT_GE(row, 0);
    EXPECT_FALSE(holdsLayoutControl(screen->model()->item(row).location.title));
    list->scrollTo(screen->model()->index(row));
    list->doItemsLayout();
    const QRect rect = list->visualRect(screen->model()->index(row));
    EXPECT_EQ(rect.height(), ordinary);
    (void)list->viewport()->grab();
    if (std::string_view(names[i].label) == "HTML") {
      const QPoint at =
          LocationRowDelegate::rowAreas(rect, screen->model()->item(row).location).star.center();
      QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
      QApplication::sendEvent(list->viewport(), &help);
      ASSERT_TRUE(QToolTip::isVisible());
      EXPECT_EQ(shownText(QToolTip::text()),
                QString::fromStdString("Add " + names[i].city + " to favourites"));
    }
  }
  QToolTip::hideText();
}

TEST_F(LocationsScreenTest, UnavailableGroupStartsClosedAndOpensOnPress) {
  json::Json entries = threeLocations();
  json::Json pending = goodEntry(10, "jp", "Tokyo");
  pending["windows_compatibility_v1"] = "compression";
  entries.push_back(pending);
  loadCatalog(entries);
  open();
  const auto groupRow = [&] {
    for (int row = 0; row < screen->model()->count(); ++row)
      if (screen->model()->item(row).kind == Kind::group) return row;
    return -1;
  };
  ASSERT_GE(groupRow(), 0);
  EXPECT_EQ(screen->model()->item(groupRow()).groupTitle, "Unavailable locations (1)");
  EXPECT_EQ(screen->model()->item(groupRow() + 1).kind, Kind::footer);

  QListView* list = screen->list();
  list->scrollTo(screen->model()->index(groupRow()));
  list->doItemsLayout();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(screen->model()->index(groupRow())).center());
  ASSERT_EQ(screen->model()->item(groupRow() + 1).kind, Kind::unavailable);
  EXPECT_EQ(screen->model()->item(groupRow() + 1).unavailable.reason, "Windows check pending");
}

TEST_F(LocationsScreenTest, AFailedCatalogShowsTheFixedCardWithRetry) {
  (void)container->read(catalog::serversProvider);
  settle();
  open();
  EXPECT_TRUE(screen->findChild<QWidget*>("locations-loading")->isVisible());
  auto* refresh = screen->findChild<design::V2Button*>("locations-refresh");
  EXPECT_FALSE(refresh->isEnabled());
  loader.fail(TimeoutError("Availability timeout"));
  settle();
  EXPECT_FALSE(screen->findChild<QWidget*>("locations-loading")->isVisible());
  EXPECT_TRUE(screen->findChild<QWidget*>("locations-availability-card")->isVisible());
  EXPECT_FALSE(screen->findChild<QWidget*>("locations-empty-card")->isVisible());
  EXPECT_TRUE(refresh->isEnabled());
  loop.advance(6s);
  const int loads = loader.calls;
  QTest::mouseClick(screen->findChild<design::V2Button*>("locations-retry"), Qt::LeftButton);
  EXPECT_EQ(loader.calls, loads + 1);
  loader.answer(threeLocations());
}

}  // namespace
}  // namespace quillmere::ui::testing
