// The end of a run with the controller still waiting on the service, through the real facade,
// bridge and pipe client over the fake pipe: disposal followed at once by the end of the loop
// releases every operation in flight and everything they hold.
#include <gtest/gtest.h>

#include "connection_fakes.h"
#include "platform/fake_process_runner.h"
#include "platform/program_probe_inputs.h"
#include "service/windows_desktop_vpn_service.h"
#include "service_fakes.h"

namespace quillmere::connection::testing {
namespace {

TEST(ControllerTeardown, TheLoopEndingRightAfterDisposalReleasesTheWaitsOnTheService) {
  service::testing::FakeLink link;
  // The service greets and reports an idle tunnel, then stays silent: the connect waits for
  // CONNECTED and the disconnect that follows for DISCONNECTED.
  link.answerStatusWith(service::testing::goodStatus());
  std::weak_ptr<service::VpnServiceBridge> bridgeAlive;
  std::weak_ptr<VpnNotifier> controllerAlive;
  {
    async::VirtualEventLoop loop;
    auto catalog = std::make_shared<FakeCatalog>();
    const ServerModel frankfurt = location("1", "Frankfurt");
    catalog->servers = {frankfurt};
    auto bridge = link.makeBridge();
    bridgeAlive = bridge;
    auto facade = std::make_shared<service::WindowsDesktopVpnService>(
        bridge, std::make_shared<service::WindowsNetworkStats>(
                    std::make_shared<platform::WindowsProbeInputs>(
                        std::make_shared<platform::FakeProcessRunner>())));
    providers::ProviderContainer container({
        service::desktopVpnServiceProvider.overrideWithValue(
            std::shared_ptr<service::DesktopVpnService>(facade)),
        vpnCatalogProvider.overrideWithValue(std::shared_ptr<VpnCatalog>(catalog)),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(std::make_shared<platform::FakeNotifier>())),
        platform::preferencesProvider.overrideWithValue(
            platform::openerOf(std::make_shared<platform::MemoryPreferencesStore>())),
        settings::settingsProvider.overrideWith(
            [] { return std::make_shared<FixedSettings>(settings::SettingsState{}); }),
    });
    auto vpn = container.read(vpnProvider.notifier());
    controllerAlive = vpn;

    (void)vpn->connect(frankfurt);
    loop.advance(2s);
    ASSERT_EQ(vpn->state().status, VpnStatus::connecting);
    ASSERT_EQ(link.commandNames().back(), "CONNECT");
    (void)vpn->disconnect();
    loop.advance(1s);
    ASSERT_EQ(vpn->state().status, VpnStatus::disconnecting);
    ASSERT_EQ(link.commandNames().back(), "DISCONNECT");

    // The application's end: the container goes (the controller disposes of the facade), then
    // the loop, with no turn in between.
    container.dispose();
    catalog->release();
  }
  EXPECT_TRUE(controllerAlive.expired());
  EXPECT_TRUE(bridgeAlive.expired()) << "a wait on the service still holds the bridge";
}

}  // namespace
}  // namespace quillmere::connection::testing
