// The home screen in the navigation shell, in its five main states, at three window widths and in
// both themes: every picture keeps the orbit control whole inside the page and nothing wider than
// the window. The pictures are saved for people to look at (the folder home_pictures of
// test-output).
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "connection/recent_servers.h"
#include "home_fixtures.h"
#include "home_scripted.h"
#include "ui/screens/frame/v2_shell.h"
#include "ui/screens/home_screen/orbit_control.h"
#include "widget_fixture.h"

namespace quillmere::ui {
namespace {

using namespace testing;

// One navigation shell lives through the whole run while scripted providers feed it. The fixture
// swaps the container of its base for one whose VPN, server list, log and recent servers are fixed
// data, and keeps hold of the scripted VPN. The test then publishes states through that object,
// lets the widgets settle, resizes the shell and saves what it paints. Since the shell is not
// rebuilt between pictures, each one also starts from whatever the previous one left behind.
class NoWindow final : public WindowControl {
 public:
  void minimise() override {}
  void maximise() override {}
  void restore() override {}
  bool isMaximised() const override { return false; }
  void close() override {}
  void startDrag() override {}
};

struct Picture {
  const char* name;
  std::vector<VpnState> states;  // published in order; the last one is pictured
};

class HomePicturesTest : public WidgetTest {
 protected:
  ServerModel berlin = location("1", "Berlin", 80);
  ServerModel paris = location("2", "Paris", 35, "FR", "France");
  ServerModel tokyo = location("3", "Tokyo", 180, "JP", "Japan");

  // The base SetUp has to run first because it makes the container that is disposed of and
  // replaced here. The scripted VPN is built before the overrides, so the provider and the test
  // share one object and a state published by the test reaches the shell.
  void SetUp() override {
    WidgetTest::SetUp();
    vpn_ = std::make_shared<ScriptedVpn>(stateOf(VpnStatus::disconnected, berlin));
    // Takes a local wall-clock time, so the log shows the same hours in whatever time zone the
    // test runs. In std::tm years count from 1900 and months from 0, and tm_isdst = -1 leaves
    // daylight saving for mktime to work out.
    const auto at = [](int h, int m, int s) {
      std::tm parts{};
      parts.tm_year = 126;
      parts.tm_mon = 11;
      parts.tm_mday = 21;
      parts.tm_hour = h;
      parts.tm_min = m;
      parts.tm_sec = s;
      parts.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&parts));
    };
    std::vector<connection::VpnLogEntry> log = {
        {at(14, 2, 9), "Connected to Berlin, Germany."},
        {at(14, 2, 7), "Connecting to Berlin, Germany…"},
        {at(13, 58, 30), "Disconnected. Normal network access is restored."}};
    const std::vector<connection::RecentServer> recent = {{80, berlin}, {35, paris}};
    catalog::ServersState servers = catalogOf({berlin, paris, tokyo});
    container->dispose();
    // The lambdas capture the lists by value because they can be called after SetUp has returned
    // and its locals are gone.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        connection::vpnProvider.overrideWith([this] { return vpn_; }),
        catalog::serversProvider.overrideWith(
            [servers] { return std::make_shared<ScriptedServers>(servers); }),
        connection::vpnEventLogProvider.overrideWith(
            [log] { return std::make_shared<ScriptedLog>(log); }),
        connection::recentServersProvider.overrideWith(
            [recent](providers::Ref&) { return recent; }),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(store)),
        settings::startupServiceProvider.overrideWithValue(
            std::make_shared<settings::ScheduledTaskStartupService>(runner)),
        settings::systemBrightnessProvider.overrideWith(
            [](providers::Ref&) { return settings::Brightness::dark; }),
    });
  }
  // The shell was built on the container, so it goes before the base takes its own things down.
  // Left to the destructor of the fixture, it would still be alive after WidgetTest::TearDown.
  void TearDown() override {
    shell_.reset();
    WidgetTest::TearDown();
  }

  VpnState connectedState() const {
    VpnState s = stateOf(VpnStatus::connected, berlin);
    s.exitIp = "198.51.100.7";
    // 3723 seconds is 1 h 2 min 3 s, so hours, minutes and seconds all differ in the picture.
    s.sessionDuration = std::chrono::seconds(3723);
    s.downloadMbps = 12.44;
    s.uploadMbps = 3.06;
    // Smooth waves give the graph a shape that is the same in each run. At i = 0 the download is 8
    // and the upload 2 + 1.2 = 3.2; the upload stays between 0.8 and 3.2. The loop is bounded by
    // downSeries alone, so upSeries must be at least as long.
    for (std::size_t i = 0; i < s.downSeries.size(); ++i) {
      const double x = static_cast<double>(i);
      s.downSeries[i] = 8 + 5 * std::sin(x / 3.0) + 0.08 * x;
      s.upSeries[i] = 2 + 1.2 * std::cos(x / 4.0);
    }
    s.sessionDownloadedBytes = 1'534'000'000;
    s.sessionUploadedBytes = 212'400'000;
    s.livePingMs = 42;
    s.jitter = 2.31;
    s.packetLoss = 0;
    s.hopCount = 7;
    s.activeKillSwitch = true;
    s.activeDnsProtection = true;
    return s;
  }
  std::vector<Picture> pictures() const {
    VpnState failed = stateOf(VpnStatus::disconnected, berlin);
    failed.connectError = "The VPN service did not confirm the connection in time.";
    // Recovery is a connected state with the block and the error added, and it is published after
    // a plain connected one, so the screen gets there through a drop and not from a standstill.
    VpnState recovery = connectedState();
    recovery.networkBlocked = true;
    recovery.connectError = "VPN tunnel dropped unexpectedly.";
    return {{"disconnected", {stateOf(VpnStatus::disconnected, berlin)}},
            {"connecting", {stateOf(VpnStatus::connecting, berlin)}},
            {"connected", {connectedState()}},
            {"recovery", {connectedState(), recovery}},
            {"failed", {failed}}};
  }

  std::shared_ptr<ScriptedVpn> vpn_;
  // Declared before shell_, which keeps its address: members are destroyed in reverse order, so
  // the shell goes first.
  NoWindow window_;
  std::unique_ptr<V2Shell> shell_;
};

TEST_F(HomePicturesTest, FiveStatesThreeWidthsTwoThemes) {
  const QDir out(QDir(QString::fromUtf8(QM_TEST_OUTPUT_DIR)).filePath("home_pictures"));
  ASSERT_TRUE(out.mkpath("."));
  shell_ = std::make_unique<V2Shell>(*container, &window_);
  shell_->resize(1100, 800);
  shell_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shell_.get()));
  settle();
  for (const bool dark : {true, false}) {
    design::V2ThemeHost::instance().setDark(dark);
    for (const Picture& picture : pictures()) {
      for (const VpnState& state : picture.states) {
        vpn_->publish(state);
        settle();
      }
      for (const int width : {1100, 819, 649}) {
        // Gives names such as connected_819_dark, used both for the trace of a failed check and
        // for the file.
        const QString name =
            QString("%1_%2_%3").arg(picture.name).arg(width).arg(dark ? "dark" : "light");
        SCOPED_TRACE(name.toStdString());
        shell_->resize(width, 800);
        settle();
        auto* orbit = dynamic_cast<OrbitControl*>(shell_->findChild<QWidget*>("orbit-control"));
        auto* scroll = dynamic_cast<QScrollArea*>(shell_->findChild<QWidget*>("home-scroll"));
        ASSERT_NE(orbit, nullptr);
        ASSERT_NE(scroll, nullptr);
        const QRect orbitBox(orbit->mapTo(shell_.get(), QPoint(0, 0)), orbit->size());
        EXPECT_EQ(orbit->size(), QSize(kOrbitBoxWidth, kOrbitBoxHeight));
        EXPECT_GE(orbitBox.left(), 0);
        // QRect::right() is the last column inside the box, left + width - 1, so in a window 649
        // wide the limit is 648.
        EXPECT_LE(orbitBox.right(), width - 1);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_TRUE(shell_->grab().toImage().save(out.filePath(name + ".png")));
        // The whole page, for review: a window as tall as the page.
        if (width == 1100) {
          const int page = scroll->widget()->height();
          // Adds to the page what the shell needs around the viewport. With a shell of 800, a
          // viewport of 700 and a page of 1200, the new height is 1200 + 100 = 1300.
          shell_->resize(width, page + (shell_->height() - scroll->viewport()->height()));
          settle();
          EXPECT_TRUE(shell_->grab().toImage().save(out.filePath(name + "_page.png")));
          shell_->resize(width, 800);
          settle();
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::ui
