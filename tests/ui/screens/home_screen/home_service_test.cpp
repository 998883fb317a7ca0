// End to end: the home screen over the real connection controller, service facade, pipe client and
// Linux socket, against the service simulator running as its own process, with a catalog of two
// locations. The probes answer from memory, so no packet leaves the machine.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "cli_fakes.h"
#include "platform/fake_process_runner.h"
#include "platform/posix/posix_named_pipe_api.h"
#include "platform/posix/posix_service_control.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service_provider.h"
#include "simulator_process.h"
#include "ui/screens/home_screen/live_session_card.h"
#include "ui/screens/home_screen/v2_home.h"

namespace quillmere::ui {
namespace {

using connection::testing::FakeCatalog;
using connection::testing::LoadedServers;
using connection::testing::location;

// Tunnel adapters whose totals grow by 1.5 MB down and 0.2 MB up per reading, a ping of 42 ms
// and a trace of seven hops.
class MemoryProbes final : public platform::NetworkProbeInputs {
 public:
  async::Future<platform::AdapterTotals> adapterTotals() override {
    // The counter goes up before it is used, so the first reading is 1,500,000 bytes down and
    // 200,000 up, the second 3,000,000 and 400,000. No reading is zero, which lets the test expect
    // a received figure other than "0 B".
    reads_ += 1;
    return async::Future<platform::AdapterTotals>::value({reads_ * 1'500'000, reads_ * 200'000});
  }
  async::Future<std::string> pingOutput(const std::string&) override {
    // Of the four figures in this line the second, the average of 42.0, is the one the test later
    // waits for as "42 ms".
    return async::Future<std::string>::value(
        std::string("rtt min/avg/max/mdev = 40.1/42.0/44.0/1.2 ms\n"));
  }
  async::Future<std::string> traceOutput(const std::string&) override {
    // A single line is enough for a trace: its leading 7 is the hop number.
    return async::Future<std::string>::value(std::string(" 7  198.51.100.1  0.512 ms\n"));
  }

 private:
  std::int64_t reads_ = 0;
};

class HomeServiceTest : public ::testing::Test {
 protected:
  // Catalog and preferences are filled here because start() copies the server list and loads the
  // settings; values set after it would come too late for both.
  HomeServiceTest() {
    // The simulator serves location N at 192.0.2.(N + 1); nothing is sent there.
    for (const auto& [id, city, country] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"42", "Frankfurt", "DE"},
                                                                        {"7", "Amsterdam", "NL"}}) {
      ServerModel m = location(id, city, id == "42" ? 30 : 45, country);
      m.ip = "192.0.2." + std::to_string(std::stoi(id) + 1);
      catalog->servers.push_back(m);
    }
    // This preference is why the CONNECT command is expected to carry "kill_switch":true; the last
    // used id 42 makes Frankfurt the default location.
    prefs->preset("killSwitch", true);
    prefs->preset("lastServerId", std::string("42"));
  }
  // The page was built on a reference to the container, so the window goes first. The container is
  // still null if start() stopped at its first assertion.
  ~HomeServiceTest() override {
    window.reset();
    if (container) container->dispose();
    catalog->release();
  }

  // Returns void because the ASSERT macros leave the function with a plain return. The simulator
  // must be running before its location is read, and both the pipe and the service control are
  // given that same location.
  void start(std::vector<std::string> arguments) {
    ASSERT_TRUE(simulator.start(std::move(arguments)));
    const auto where = simulator.location();
    auto processes = std::make_shared<platform::FakeProcessRunner>();
    platform::ServiceLinkPlatform link{std::make_shared<platform::PosixNamedPipeApi>(where),
                                       std::make_shared<platform::PosixServiceControl>(where),
                                       processes, std::make_shared<MemoryProbes>()};
    // The lambda below captures this copy of the list, so it does not depend on the catalog's own
    // vector.
    auto servers = catalog->servers;
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        service::desktopVpnServiceProvider.overrideWithValue(
            service::createDesktopVpnService(std::move(link))),
        connection::vpnCatalogProvider.overrideWithValue(catalog),
        connection::notificationServiceProvider.overrideWithValue(
            std::make_shared<connection::NotificationService>(notifier)),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        catalog::serversProvider.overrideWith(
            [servers] { return std::make_shared<LoadedServers>(servers); }),
    });
    (void)container->read(settings::settingsProvider.notifier())->load();
    window = std::make_unique<QWidget>();
    window->resize(1100, 800);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the page a child of the window, which then deletes it; the fixture keeps no
    // pointer to it.
    layout->addWidget(new V2Home(*container));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  QString headline() const { return window->findChild<QLabel*>("orbit-headline")->text(); }
  QAbstractButton* button(const char* key) const {
    return window->findChild<QAbstractButton*>(key);
  }
  LiveSessionCard* live() const {
    return dynamic_cast<LiveSessionCard*>(window->findChild<QWidget*>("home-live-session"));
  }
  bool liveShown() const { return live()->isVisibleTo(window.get()); }
  // Looks for a fragment anywhere in a received line, so a test can name part of a command. The
  // match is literal: key order and spacing count.
  bool heard(const std::string& command) const {
    for (const std::string& line : simulator.received()) {
      if (line.find(command) != std::string::npos) return true;
    }
    return false;
  }

  log::CapturingSink logs;
  // Members are destroyed in reverse order, so the simulator process outlives the container and
  // window that talk to it.
  integration::SimulatorProcess simulator;
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<platform::MemoryPreferencesStore> prefs =
      std::make_shared<platform::MemoryPreferencesStore>();
  std::shared_ptr<platform::FakeNotifier> notifier = std::make_shared<platform::FakeNotifier>();
  std::unique_ptr<providers::ProviderContainer> container;
  std::unique_ptr<QWidget> window;
};

// An upper limit for each wait, not a delay: the QTRY macros go on as soon as their condition
// holds.
constexpr int kWaitMs = 30000;

TEST_F(HomeServiceTest, ConnectShowsTheLiveSessionADropNeedsRecoveryAndDisconnectRestores) {
  // The drop after 6 s leaves time to read the live figures first; the later wait for "Recovery
  // required" relies on it without any further press.
  start({"--connect-delay-ms", "100", "--drop-after-s", "6"});
  // The default location (the last used one) is chosen after the first frame.
  QTRY_VERIFY_WITH_TIMEOUT(button("v2-connect")->isEnabled(), kWaitMs);
  EXPECT_EQ(headline(), "Not connected");
  EXPECT_FALSE(liveShown());

  button("v2-connect")->click();
  QTRY_COMPARE_WITH_TIMEOUT(headline(), QString("Connected"), kWaitMs);
  EXPECT_TRUE(heard(R"("cmd":"CONNECT","server_id":42,"country":"DE","kill_switch":true)"));
  EXPECT_EQ(button("v2-connect")->text(), "Disconnect");
  ASSERT_TRUE(liveShown());
  // The figures of the running session: a ticking clock, the adapters' totals, the first ping.
  QTRY_VERIFY_WITH_TIMEOUT(live()->model().roundTrip == "42 ms", kWaitMs);
  // Checked only once the ping has arrived, by which time the clock must have left zero and the
  // adapters must have been read.
  EXPECT_NE(live()->model().sessionTime, "0:00:00");
  EXPECT_NE(live()->model().received, "0 B");

  // The tunnel drops while the kill switch holds traffic.
  QTRY_COMPARE_WITH_TIMEOUT(headline(), QString("Recovery required"), kWaitMs);
  EXPECT_EQ(button("v2-connect")->text(), "Disconnect");
  EXPECT_FALSE(button("home-change-location")->isEnabled());
  EXPECT_TRUE(window->findChild<QWidget*>("home-recovery")->isVisibleTo(window.get()));

  button("v2-connect")->click();
  QTRY_COMPARE_WITH_TIMEOUT(headline(), QString("Not connected"), kWaitMs);
  // The whole command is matched here, so the DISCONNECT must carry no other field.
  EXPECT_TRUE(heard(R"({"cmd":"DISCONNECT"})"));
  EXPECT_FALSE(liveShown());
  EXPECT_TRUE(button("home-change-location")->isEnabled());
}

}  // namespace
}  // namespace quillmere::ui
