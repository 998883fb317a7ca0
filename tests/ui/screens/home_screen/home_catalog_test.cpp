// The home screen's connect control over the real catalog controller and connection controller,
// in virtual time: what it offers follows the catalog's present judgement of the location.
#include <QAbstractButton>
#include <QTest>

#include "screens_fixture.h"
#include "ui/screens/home_screen/v2_home.h"

namespace quillmere::ui::testing {
namespace {

// A catalog whose facts may be used for 60 s: it lives 58 s from its parse and is fetched again
// 30 s after each load started.
json::Json longLived() {
  return {{"health_authoritative", true}, {"health_cache_max_age_seconds", 60}};
}
json::Json frankfurt() {
  return json::Json::array({goodEntry(7, "de", "Frankfurt")});
}

class HomeCatalogTest : public ScreensTest {
 protected:
  // Opens home at 0 s; the first catalog arrives at 0.5 s and Frankfurt is selected.
  void open() {
    home = std::make_unique<V2Home>(*container);
    home->resize(1100, 800);
    home->show();
    settle();
    loop.advance(500ms);
    loader.answer(frankfurt(), longLived());
    settle();
    container->read(connection::vpnProvider.notifier())->selectServer(servers().eligible().at(0));
    settle();
  }
  QAbstractButton* connectButton() const { return home->findChild<QAbstractButton*>("v2-connect"); }
  std::string headline() const {
    return home->findChild<QWidget*>("orbit-headline")->property("text").toString().toStdString();
  }
  bool availabilityShown() const {
    return home->findChild<QWidget*>("home-availability")->isVisibleTo(home.get());
  }
  connection::VpnState vpn() { return container->read(connection::vpnProvider); }

  std::unique_ptr<V2Home> home;
};

TEST_F(HomeCatalogTest, ConnectAfterTheFirstCatalogLapsedConnectsTheFreshEntry) {
  open();
  ASSERT_TRUE(connectButton()->isEnabled());
  // The catalog is fetched again at 30 s and answered at 30.5 s (it lives until 88.5 s); the first
  // one lapses at 58.5 s.
  loop.advance(30s);
  ASSERT_EQ(loader.calls, 2);
  loader.answer(frankfurt(), longLived());
  loop.advance(33500ms);  // 64 s

  ASSERT_TRUE(connectButton()->isEnabled());
  connectButton()->click();
  settle();
  EXPECT_FALSE(vpn().connectError) << *vpn().connectError;
  EXPECT_EQ(vpn().status, connection::VpnStatus::connecting);
  loader.answer(frankfurt(), longLived());  // the connect's revalidation
  loop.advance(2s);
  ASSERT_EQ(facade->requests.size(), 1u);
  EXPECT_EQ(facade->requests[0].serverId, "7");
  EXPECT_EQ(headline(), "Connected");
}

TEST_F(HomeCatalogTest, APressBetweenTheLapseAndTheNextTickOffersNothingThatMustFail) {
  open();
  // The catalog's fetch at 30 s gets no answer: the first catalog lapses at 58.5 s, between the
  // ticks of 58 s and 59 s.
  loop.advance(57500ms);  // 58 s
  ASSERT_TRUE(connectButton()->isEnabled());
  EXPECT_FALSE(availabilityShown());
  loop.jump(700ms);  // nothing has run since the tick of 58 s

  connectButton()->click();
  settle();
  EXPECT_EQ(vpn().status, connection::VpnStatus::disconnected);
  EXPECT_FALSE(vpn().connectError) << *vpn().connectError;
  EXPECT_TRUE(facade->requests.empty());
  EXPECT_EQ(headline(), "Not connected");
  EXPECT_FALSE(connectButton()->isEnabled());
  EXPECT_TRUE(availabilityShown());
}

}  // namespace
}  // namespace quillmere::ui::testing
