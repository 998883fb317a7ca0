// The home screen's widgets offscreen, found by their keys, over scripted states and a fake
// controller that records what the screen asks of it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <map>

#include "catalog/servers_notifier.h"
#include "connection/recent_servers.h"
#include "connection/vpn_event_log.h"
#include "connection/vpn_notifier.h"
#include "core/build/build_settings.h"
#include "home_fixtures.h"
#include "home_scripted.h"
#include "recording_screen_actions.h"
#include "ui/elements/info_line.h"
#include "ui/elements/v2_text.h"
#include "ui/screens/home_screen/live_session_card.h"
#include "ui/screens/home_screen/orbit_control.h"
#include "ui/screens/home_screen/v2_home.h"

namespace quillmere::ui {
namespace {

using namespace testing;

// A test calls build() first, then showWindow(), and changes the state later through publish() or
// servers_. Building does not show the window, which lets a test look at the page before its first
// frame.
class HomeWidgetTest : public ::testing::Test {
 protected:
  // The state's copy of Berlin is older than the catalog's (another address).
  ServerModel berlin = location("1", "Berlin", 80);
  // Both copies have id "1", so the address is what tells a test which of them was handed to the
  // actions.
  ServerModel berlinInCatalog = [] {
    ServerModel m = location("1", "Berlin", 80);
    m.ip = "127.0.0.101";
    return m;
  }();
  // At 35 against Berlin's 80, Paris is the location the smart pick names.
  ServerModel paris = location("2", "Paris", 35, "FR", "France");

  // The scripted notifiers are made before the container and kept in the fixture, so the overrides
  // hand out the same objects that publish() later changes. The recent list is copied into its
  // override and stays fixed for the whole test.
  void build(VpnState vpn, catalog::ServersState servers,
             std::vector<connection::RecentServer> recent = {}, int width = 1100) {
    vpn_ = std::make_shared<ScriptedVpn>(std::move(vpn));
    servers_ = std::make_shared<ScriptedServers>(std::move(servers));
    container_ = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        connection::vpnProvider.overrideWith([this] { return vpn_; }),
        catalog::serversProvider.overrideWith([this] { return servers_; }),
        connection::vpnEventLogProvider.overrideWith(
            [] { return std::make_shared<ScriptedLog>(); }),
        connection::recentServersProvider.overrideWith(
            [recent](providers::Ref&) { return recent; }),
    });
    window_ = std::make_unique<QWidget>();
    window_->resize(width, 800);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The page is given recording actions in place of real ones: presses end up in requests_, and
    // the scripted state changes only when the test publishes a new one. Once in the layout, the
    // page belongs to the window and home_ merely points at it.
    home_ = new V2Home(*container_, std::make_unique<RecordingScreenActions>(requests_));
    layout->addWidget(home_);
    // The paint count of the live session test depends on this: an animated orbit would repaint by
    // itself and be reported as a widget outside the card.
    orbit()->followDesign(false);
    orbit()->setMotion(0);  // a still picture: only state changes paint
  }
  void showWindow() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    settle();
  }
  // Handling one event can post others, such as a layout request followed by a paint, so several
  // rounds are run instead of one.
  void settle() {
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
  }
  void publish(VpnState next) {
    vpn_->publish(std::move(next));
    settle();
  }

  template <class W = QWidget>
  W* key(const char* name) const {
    // Most widgets here have no meta-object of their own: found by name, checked by type.
    W* w = dynamic_cast<W*>(window_->findChild<QWidget*>(name));
    // A missing name and a widget of another type both end here: the failure names the key and the
    // caller gets null.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  OrbitControl* orbit() const { return key<OrbitControl>("orbit-control"); }
  QAbstractButton* connectButton() const { return key<QAbstractButton>("v2-connect"); }
  QAbstractButton* changeLocation() const { return key<QAbstractButton>("home-change-location"); }
  // Asks whether the widget would be visible if the window were, so it can answer before the
  // window is shown. A hidden parent in between makes it false.
  bool shown(const char* name) const { return key(name)->isVisibleTo(window_.get()); }
  QString textOf(const char* name) const { return key<design::V2Text>(name)->text(); }
  // Geometry of a widget in the page's content.
  QRect inContent(const QWidget* w) const {
    // Positions are taken relative to the scrolled content, so they do not change with the scroll
    // position.
    const QWidget* content = key("home-content");
    return QRect(w->mapTo(content, QPoint(0, 0)), w->size());
  }

  ScreenRequests requests_;
  std::shared_ptr<ScriptedVpn> vpn_;
  std::shared_ptr<ScriptedServers> servers_;
  std::unique_ptr<providers::ProviderContainer> container_;
  // Declared after the container and the requests, the window is destroyed before them, and the
  // page with it.
  std::unique_ptr<QWidget> window_;
  V2Home* home_ = nullptr;
};

TEST_F(HomeWidgetTest, ConnectPressConnectsTheCatalogsEntryAndIsInertWithoutOne) {
  build(stateOf(VpnStatus::disconnected, berlin), catalogOf({berlinInCatalog, paris}));
  showWindow();
  EXPECT_EQ(key<QWidget>("orbit-headline")->property("text").toString(), "Not connected");
  connectButton()->click();
  ASSERT_EQ(requests_.connects.size(), 1u);
  // The state holds the older copy of Berlin, so this address shows that the entry was looked up
  // in the catalog when the button was pressed.
  EXPECT_EQ(requests_.connects[0].ip, "127.0.0.101") << "the catalog's present entry";

  // The catalog no longer offers Berlin: no handler, the button does nothing.
  servers_->publish(catalogOf({paris}));
  settle();
  EXPECT_FALSE(connectButton()->isEnabled());
  // Qt ignores click() on a disabled button, so the count stays at the one connect from before.
  connectButton()->click();
  EXPECT_EQ(requests_.connects.size(), 1u);
  EXPECT_TRUE(shown("home-availability"));

  // Connected: the same control disconnects.
  publish(stateOf(VpnStatus::connected, berlin));
  // Berlin is still absent from the catalog here: disconnecting must not depend on an entry being
  // offered.
  connectButton()->click();
  EXPECT_EQ(requests_.disconnects, 1);
}

TEST_F(HomeWidgetTest, ChangeLocationFollowsTheConnection) {
  build(stateOf(VpnStatus::disconnected), catalogOf({berlinInCatalog, paris}));
  showWindow();
  struct Row {
    const char* name;
    VpnState state;
    const char* label;
    bool enabled;
  };
  VpnState blocked = stateOf(VpnStatus::connected, berlin);
  // Recovery is not a status of its own in these states: it is a connected state with the network
  // blocked. The label therefore stays "Switch location" while the button is disabled.
  blocked.networkBlocked = true;
  const std::vector<Row> rows = {
      {"no location", stateOf(VpnStatus::disconnected), "Choose a location", true},
      {"disconnected", stateOf(VpnStatus::disconnected, berlin), "Change location", true},
      {"connecting", stateOf(VpnStatus::connecting, berlin), "Change location", false},
      {"connected", stateOf(VpnStatus::connected, berlin), "Switch location", true},
      {"recovery", blocked, "Switch location", false},
      {"disconnecting", stateOf(VpnStatus::disconnecting, berlin), "Change location", false},
  };
  // The rows run on one page in this order, so each also tests the change from the state before
  // it. Every row is pressed, the disabled ones too; the three enabled rows, no location,
  // disconnected and connected, account for the three sections expected at the end.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    publish(row.state);
    EXPECT_EQ(changeLocation()->text(), row.label);
    EXPECT_EQ(changeLocation()->isEnabled(), row.enabled);
    changeLocation()->click();
  }
  // Only the enabled presses changed the section, each to the locations screen.
  EXPECT_EQ(requests_.sections, std::vector<AppSection>(3, AppSection::servers));
}

TEST_F(HomeWidgetTest, RecoveryOffersOnlyDisconnectAndKeepsTheVerifiedTunnelLine) {
  VpnState blocked = stateOf(VpnStatus::connected, berlin);
  blocked.networkBlocked = true;
  blocked.exitIp = "198.51.100.7";
  build(blocked, catalogOf({berlinInCatalog, paris}));
  showWindow();
  EXPECT_EQ(key<QWidget>("orbit-headline")->property("text").toString(), "Recovery required");
  EXPECT_EQ(connectButton()->text(), "Disconnect");
  EXPECT_TRUE(shown("home-recovery"));
  // Paris is faster than Berlin in this catalog too, so it is the connection state that hides the
  // pick, not the lack of a better location.
  EXPECT_FALSE(shown("home-smart-pick"));
  EXPECT_FALSE(shown("home-status-subtext"));
  connectButton()->click();
  EXPECT_EQ(requests_.disconnects, 1);
  EXPECT_TRUE(requests_.connects.empty());
}

TEST_F(HomeWidgetTest, SmartPickSelectsWithoutConnecting) {
  build(stateOf(VpnStatus::disconnected, berlin), catalogOf({berlinInCatalog, paris}));
  showWindow();
  ASSERT_TRUE(shown("home-smart-pick"));
  EXPECT_EQ(key<QAbstractButton>("home-smart-pick")->text(),
            "Smart pick: Paris has the lowest monitor latency right now (35 ms). Tap to switch.");
  // Sends a real press and release to the widget, where click() would call the button directly.
  // The pick must only select: the connect list stays empty.
  QTest::mouseClick(key("home-smart-pick"), Qt::LeftButton);
  ASSERT_EQ(requests_.selects.size(), 1u);
  EXPECT_EQ(requests_.selects[0].id, "2");
  EXPECT_TRUE(requests_.connects.empty());

  publish(stateOf(VpnStatus::connecting, berlin));
  EXPECT_FALSE(shown("home-smart-pick"));
}

TEST_F(HomeWidgetTest, RecentRowsSwitchWhileConnectedAndSelectOtherwise) {
  // Rows are keyed by their place in this list: home-recent-0 is Berlin, the connected location,
  // and home-recent-1 is Paris.
  const std::vector<connection::RecentServer> recent = {{80, berlinInCatalog}, {35, paris}};
  build(stateOf(VpnStatus::connected, berlin), catalogOf({berlinInCatalog, paris}), recent);
  showWindow();
  // Both pointers are used again after later state changes, so the test relies on the rows being
  // updated in place and not rebuilt.
  auto* current = key<QAbstractButton>("home-recent-0");
  auto* other = key<QAbstractButton>("home-recent-1");
  EXPECT_EQ(current->text(), "Germany · Berlin");
  EXPECT_FALSE(current->isEnabled()) << "the current location";
  ASSERT_TRUE(other->isEnabled());
  other->click();
  ASSERT_EQ(requests_.connects.size(), 1u) << "a switch";
  EXPECT_EQ(requests_.connects[0].id, "2");

  publish(stateOf(VpnStatus::connecting, berlin));
  EXPECT_FALSE(other->isEnabled());

  publish(stateOf(VpnStatus::disconnected, berlin));
  ASSERT_TRUE(current->isEnabled());
  current->click();
  ASSERT_EQ(requests_.selects.size(), 1u);
  EXPECT_EQ(requests_.selects[0].id, "1");
  // Still the one connect from the switch to Paris: while disconnected, a row only selects.
  EXPECT_EQ(requests_.connects.size(), 1u);

  key<QAbstractButton>("home-browse-locations")->click();
  EXPECT_EQ(requests_.sections, std::vector<AppSection>{AppSection::servers});
}

TEST_F(HomeWidgetTest, PromotionsOpenTheirAddresses) {
  // An empty catalog and no chosen location: the promotions must not depend on either.
  build(stateOf(VpnStatus::disconnected), catalogOf({}));
  showWindow();
  ASSERT_NE(key("home-own-promos"), nullptr);
  for (const char* tile : {"home-promo-android", "home-promo-iphone", "home-promo-toolbox"})
    key<QAbstractButton>(tile)->click();
  // The order matters: the addresses are compared in the order in which the tiles were pressed.
  EXPECT_EQ(requests_.opened, (std::vector<std::string>{std::string(build::kPlayStorePage),
                                                        std::string(build::kAppStorePage),
                                                        std::string(build::kNetworkToolsPage)}));
}

TEST_F(HomeWidgetTest, DefaultLocationIsAskedForAfterTheFrameIsDrawn) {
  build(stateOf(VpnStatus::disconnected), catalogOf({berlinInCatalog, paris}));
  // Events are processed but the window is not shown, so nothing is painted and no request may be
  // made yet.
  settle();
  EXPECT_EQ(requests_.defaultRequests, 0) << "nothing drawn yet";
  showWindow();
  EXPECT_EQ(requests_.defaultRequests, 1);

  // A location chosen: no more requests.
  publish(stateOf(VpnStatus::disconnected, berlin));
  // Forces one more paint with a location chosen; if painting alone caused the request, the count
  // would rise to 2.
  home_->update();
  settle();
  EXPECT_EQ(requests_.defaultRequests, 1);
}

TEST_F(HomeWidgetTest, LayoutAtTheBreakpoints) {
  build(stateOf(VpnStatus::disconnected, berlin), catalogOf({berlinInCatalog, paris}));
  // Every width fits on the screen at any display scale (1920 by 1080 at 200 % is 960 by 540),
  // without a frame as the application's window has none.
  window_->setWindowFlag(Qt::FramelessWindowHint);
  // Starting at the screen's top left corner leaves the widest row the most room.
  window_->move(window_->screen()->availableGeometry().topLeft());
  showWindow();
  // Available widths (inside the page's side insets), around each breakpoint.
  struct Row {
    int available;
    bool sideBySide;
    int cardColumns;
    int promoColumns;
  };
  // Each pair sits on both sides of one limit: 820 and 819 for the orbit beside the card, 900 and
  // 899 for three cards in a row, 650 and 649 for two, 760 and 759 for three promotions in a row.
  for (const Row& row : {Row{820, true, 2, 3}, Row{819, false, 2, 3}, Row{900, true, 3, 3},
                         Row{899, true, 2, 3}, Row{650, false, 2, 1}, Row{649, false, 1, 1},
                         Row{760, false, 2, 3}, Row{759, false, 2, 1}}) {
    SCOPED_TRACE(row.available);
    // The page scrolls; its bar lies over the page, which keeps the window's whole width, so the
    // content sits centred under the navigation bar with equal insets on both sides.
    window_->resize(row.available + 2 * kHomeSideInset, 480);
    settle();
    const QScrollBar* bar = key<QScrollArea>("home-scroll")->verticalScrollBar();
    // The window is only 480 high so that the content is taller than it and the scroll bar has a
    // range; without one the equal insets below would prove nothing about the bar.
    EXPECT_TRUE(bar->isVisibleTo(window_.get()));
    EXPECT_GT(bar->maximum(), 0);
    // Confirms that the row's width really reached the content. A bar that took its own width from
    // the page would fail here first.
    ASSERT_EQ(key("home-content")->width() - 2 * kHomeSideInset, row.available);
    const QWidget* promos = key("home-own-promos");
    const int left = promos->mapTo(window_.get(), QPoint(0, 0)).x();
    const int right = window_->width() - (left + promos->width());
    EXPECT_EQ(left, kHomeSideInset);
    EXPECT_EQ(right, kHomeSideInset);
    const QRect orbitBox = inContent(orbit());
    const QRect card = inContent(key("home-selected-location"));
    EXPECT_EQ(orbitBox.size(), QSize(kOrbitBoxWidth, kOrbitBoxHeight));
    // Side by side means that the orbit ends before the card begins. Otherwise it must end above
    // the card, with both centres within one pixel, which allows for rounding of odd widths.
    if (row.sideBySide) {
      EXPECT_LT(orbitBox.right(), card.left());
    } else {
      EXPECT_LT(orbitBox.bottom(), card.top());
      EXPECT_NEAR(orbitBox.center().x(), card.center().x(), 1);
    }
    const int protectionTop = inContent(key("home-protection")).top();
    const int activityTop = inContent(key("home-activity")).top();
    const int recentTop = inContent(key("home-recent-locations")).top();
    // Counts the cards level with the recent locations, which count as 1 themselves; each
    // comparison adds 1 when the tops are equal. At 900 both others match and give 3, at 899 one
    // does and gives 2, at 649 none does and gives 1.
    const int onFirstRow = 1 + (protectionTop == recentTop) + (activityTop == recentTop);
    EXPECT_EQ(onFirstRow, row.cardColumns);
    const int androidTop = inContent(key("home-promo-android")).top();
    const int toolboxTop = inContent(key("home-promo-toolbox")).top();
    // The first and the last tile share a top only when all three stand in one row.
    EXPECT_EQ(androidTop == toolboxTop, row.promoColumns == 3);
  }
}

TEST_F(HomeWidgetTest, LongNamesStayInsideTheirCardsAndLeaveTheOrbitInItsBox) {
  ServerModel longName = location(
      "5", "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch and a great deal more", 50,
      "GB", "The United Kingdom of Great Britain and Northern Ireland and then some more words");
  // At 705 the long text has little room, and the same entry fills both the selected card and a
  // recent row, so both places are tested at once.
  build(stateOf(VpnStatus::disconnected, longName), catalogOf({longName}), {{50, longName}}, 705);
  showWindow();
  const QRect content = key("home-content")->rect();
  EXPECT_EQ(inContent(orbit()).size(), QSize(kOrbitBoxWidth, kOrbitBoxHeight));
  EXPECT_TRUE(content.contains(inContent(orbit())));
  const QRect card = inContent(key("home-selected-location"));
  // QRect::right() is the last pixel inside, one less than left plus width. The limit therefore
  // equals the content width minus the inset, which leaves one pixel of tolerance.
  EXPECT_LE(card.right(), content.right() - kHomeSideInset + 1);
  EXPECT_LE(inContent(key("home-location-title")).right(), card.right());
  EXPECT_LE(inContent(key("home-recent-0")).right(),
            inContent(key("home-recent-locations")).right());
  // A maximum of 0 means that nothing made the page wider than its viewport.
  EXPECT_EQ(key<QScrollArea>("home-scroll")->horizontalScrollBar()->maximum(), 0);
}

// Counts paint events per widget of a tree.
class PaintCounter final : public QObject {
 public:
  // Only widgets that exist now are watched; one created later would paint without being counted.
  explicit PaintCounter(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* w : root->findChildren<QWidget*>())
      w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter is installed on widgets only, so the cast holds. Returning false below lets the
    // event go on, and the widget paints as usual.
    if (event->type() == QEvent::Paint) ++counts[static_cast<QWidget*>(watched)];
    return false;
  }
  std::map<QWidget*, int> counts;
};

TEST_F(HomeWidgetTest, LiveSessionCardShowsTheFiguresAndATrafficSampleRepaintsOnlyIt) {
  VpnState connected = stateOf(VpnStatus::connected, berlin);
  connected.exitIp = "198.51.100.7";
  // Shown with one decimal, so 12.44 becomes "12.4 Mbps". The 3723 s below are 1 h, 2 min and 3 s,
  // shown as "1:02:03".
  connected.downloadMbps = 12.44;
  connected.sessionDuration = std::chrono::seconds(3723);
  build(stateOf(VpnStatus::disconnected, berlin), catalogOf({berlinInCatalog, paris}));
  showWindow();
  auto* live = key<LiveSessionCard>("home-live-session");
  EXPECT_FALSE(live->isVisibleTo(window_.get())) << "no tunnel: no room taken";

  publish(connected);
  ASSERT_TRUE(live->isVisibleTo(window_.get()));
  EXPECT_EQ(live->model().downloadRate, "12.4 Mbps");
  EXPECT_EQ(live->model().sessionTime, "1:02:03");
  EXPECT_TRUE(inContent(live).top() > inContent(key("home-selected-location")).bottom());
  EXPECT_TRUE(inContent(live).bottom() < inContent(key("home-recent-locations")).top());
  settle();
  // Lets the paints caused by the card's appearance finish before counting begins; otherwise they
  // would be counted as part of the sample.
  QTest::qWait(50);

  PaintCounter counter(window_.get());
  // A copy of the connected state in which only traffic figures differ, so any paint outside the
  // card would come from a change that does not concern it.
  VpnState sample = connected;
  sample.downloadMbps = 20;
  sample.sessionDownloadedBytes = 1'500'000;
  sample.downSeries.back() = 20;
  publish(sample);
  QTest::qWait(50);
  settle();
  int inCard = 0;
  std::vector<QString> others;
  for (const auto& [w, n] : counter.counts) {
    // Paints of the card and its children are added up. The window and the other ancestors of the
    // card lie behind it and may be painted along with it, so they are left out; any other widget
    // is noted by name and class.
    if (w == live || live->isAncestorOf(w)) {
      inCard += n;
    } else if (w != window_.get() && !w->isAncestorOf(live)) {
      others.push_back(w->objectName() + "/" + w->metaObject()->className());
    }
  }
  // Without this the test would also pass if the sample painted nothing at all.
  EXPECT_GT(inCard, 0);
  // The message is built only when the check fails, that is when the list has a first element.
  EXPECT_TRUE(others.empty()) << others.front().toStdString();
  EXPECT_EQ(live->model().received, "1.5 MB");

  publish(stateOf(VpnStatus::disconnected, berlin));
  EXPECT_FALSE(live->isVisibleTo(window_.get()));
}

}  // namespace
}  // namespace quillmere::ui

namespace quillmere::ui {
namespace {

// The Live session card at every width the home page gives it: no label breaks inside a word and
// no value is cut (each text has at least its one-line width), the figures keep the 24-pixel
// rhythm of the label/value line, and nothing leaves the card.
TEST(LiveSessionCardWidths, EveryLabelAndValueFitsItsBoxFrom560To1100) {
  // The default state only supplies a complete model; the texts are then replaced by long ones, so
  // the test concerns room and not formatting.
  LiveSessionModel model = presentLiveSession(connection::VpnState{});
  model.sessionTime = "123:45:06";
  model.received = "654.1 MB";
  model.sent = "12.34 GB";
  model.roundTrip = "1234 ms";
  model.jitter = "123.4 ms";
  model.packetLoss = "100 %";
  model.hops = "30";
  model.downloadRate = "123.4 Mbps";
  model.uploadRate = "98.7 Mbps";
  std::vector<int> widths;
  for (int w = 560; w <= 1100; w += 20)
    widths.push_back(w);
  // The loop gives 28 widths from 560 to 1100 in steps of 20; these four fall between the steps.
  widths.insert(widths.end(), {581, 649, 763, 1044});
  for (const int width : widths) {
    SCOPED_TRACE(width);
    QWidget window;
    auto* card = new LiveSessionCard(&window);
    card->setModel(model);
    window.resize(width, 800);
    window.show();
    // The card is in no layout, so the test sets its size itself, with the height that the card
    // asks for at this width.
    card->resize(width, card->heightForWidth(width));
    // The height wanted can change once the children are laid out, so events and resizing
    // alternate a few times before anything is measured.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      card->resize(width, card->heightForWidth(width));
    }
    const QRect inside = card->rect();
    auto* figures = card->findChild<LiveFigures*>("live-session-figures");
    ASSERT_NE(figures, nullptr);
    std::map<int, std::vector<int>> tops;  // column left → line tops
    for (const char* key : {"live-session-time", "live-session-received", "live-session-sent",
                            "live-session-round-trip", "live-session-jitter",
                            "live-session-packet-loss", "live-session-hops"}) {
      SCOPED_TRACE(key);
      auto* line = card->findChild<design::InfoLine*>(key);
      ASSERT_NE(line, nullptr);
      for (design::V2Text* text : {line->label(), line->value()}) {
        // The size hint is the width of the text on one line; a narrower box would mean a broken
        // or cut text.
        EXPECT_GE(text->width(), text->sizeHint().width()) << text->text().toStdString();
        const QRect box(text->mapTo(card, QPoint(0, 0)), text->size());
        EXPECT_TRUE(inside.contains(box)) << text->text().toStdString();
      }
      if (!line->stacked()) {
        const QRect label(line->label()->mapTo(line, QPoint(0, 0)), line->label()->size());
        const QRect value(line->value()->mapTo(line, QPoint(0, 0)), line->value()->size());
        EXPECT_FALSE(label.intersects(value));
        EXPECT_EQ(line->height(), 24);
      }
      // Lines with the same x form a column. Their tops are stored in the order of the key list,
      // so the list must run from top to bottom within each column.
      tops[line->x()].push_back(line->y());
    }
    // Neighbouring lines of a column must be 24 pixels apart, or 42 when stacked. The session time
    // line decides for the whole card, so a mix of stacked and single lines fails.
    for (const auto& [left, column] : tops)
      for (std::size_t i = 1; i < column.size(); ++i)
        EXPECT_EQ(column[i] - column[i - 1],
                  card->findChild<design::InfoLine*>("live-session-time")->stacked() ? 42 : 24);
  }
}

}  // namespace
}  // namespace quillmere::ui
