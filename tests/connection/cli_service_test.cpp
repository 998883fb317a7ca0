// End to end: the command-line client's commands over the real facade, the real Linux socket and
// pipe client, against the service simulator running as its own process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "cli/explanations.h"
#include "cli_fakes.h"
#include "core/async/steady_event_loop.h"
#include "platform/service_link_platform.h"
#include "service/desktop_vpn_service_provider.h"
#include "simulated_address.h"
#include "simulator_process.h"

namespace quillmere::connection::testing {
namespace {

using integration::SimulatorProcess;

// The catalog, preferences and notifications are fakes; the rest runs in real time. start() must
// come before run(), because newClient() takes the link's location and the service places from the
// running simulator.
class CliServiceTest : public ::testing::Test {
 protected:
  CliServiceTest() {
    // The catalog gives each location the address the simulator serves it at.
    for (const auto& [id, city, country] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"42", "Frankfurt", "DE"},
                                                                        {"8", "Amsterdam", "NL"}}) {
      ServerModel m = location(id, city, 30, country);
      m.ip = tools::simulatedLocationAddress(std::stoi(id));
      catalog->servers.push_back(m);
    }
    // The session test relies on both: the kill switch has to show up in the CONNECT command, and
    // the drop has to raise an alert.
    prefs->preset("killSwitch", true);
    prefs->preset("disconnectAlerts", true);
  }
  ~CliServiceTest() override {
    // The container goes first, as its overrides still hold the catalog.
    container.reset();
    catalog->release();
  }

  bool start(std::vector<std::string> arguments) {
    if (!simulator.start(std::move(arguments))) return false;
    newClient();
    return true;
  }
  // A client as a new run of the program makes it.
  void newClient() {
    // Destroying the old client before the next one is made keeps two clients from existing at
    // once. What carries over is the simulator and the fakes, not the client's own state.
    container.reset();
    auto servers = catalog->servers;
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        service::desktopVpnServiceProvider.overrideWithValue(service::createDesktopVpnService(
            platform::createPosixServiceLinkPlatform(simulator.location()))),
        vpnCatalogProvider.overrideWithValue(catalog),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(notifier)),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        catalog::serversProvider.overrideWith(
            [servers] { return std::make_shared<LoadedServers>(servers); }),
        cli::servicePlacesProvider.overrideWithValue(cli::servicePlacesAt(simulator.location())),
    });
  }

  // Runs one command to its end; a session takes its lines from `input`. The streams are emptied
  // first, so a test sees the text of one run. A command still going after 60 s fails the test and
  // gives -1.
  int run(std::vector<std::string> args, std::vector<std::string> input = {}) {
    out.str({});
    err.str({});
    auto done = cli::runCli(*container, std::move(args),
                            {out, err, std::make_shared<ScriptedInput>(std::move(input))});
    EXPECT_TRUE(loop.runUntil([&] { return done.isCompleted(); }, std::chrono::seconds(60)));
    return done.isCompleted() ? done.get() : -1;
  }
  // Looks for a fragment among the lines the simulator received, so a test can match the leading
  // fields of a command and leave the rest open.
  bool heard(const std::string& command) const {
    for (const std::string& line : simulator.received()) {
      if (line.find(command) != std::string::npos) return true;
    }
    return false;
  }

  async::SteadyEventLoop loop;
  log::CapturingSink logs;
  SimulatorProcess simulator;
  std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
  std::shared_ptr<platform::MemoryPreferencesStore> prefs =
      std::make_shared<platform::MemoryPreferencesStore>();
  std::shared_ptr<platform::FakeNotifier> notifier = std::make_shared<platform::FakeNotifier>();
  std::unique_ptr<providers::ProviderContainer> container;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(CliServiceTest, ConnectSwitchDropToRecoveryThenConfirmedDisconnect) {
  ASSERT_TRUE(start({"--connect-delay-ms", "100", "--drop-after-s", "2"}));
  // "wait 4" outlasts the 2 s drop delay counted from the switch, so the drop happens inside the
  // session. The exit code is still kExitOk because the disconnect that follows is confirmed.
  const int code = run({"session"}, {"status", "connect 42", "switch 8", "wait 4", "disconnect"});
  const std::string text = out.str();
  SCOPED_TRACE(text + err.str());
  if (std::getenv("QM_SHOW_OUTPUT")) std::cout << text << err.str();
  EXPECT_EQ(code, cli::kExitOk);
  EXPECT_NE(text.find("Service: available"), std::string::npos);
  EXPECT_NE(text.find("State: connected · Frankfurt (DE) · exit 127.0.0.1"), std::string::npos);
  EXPECT_NE(text.find("State: connected · Amsterdam (NL) · exit 127.0.0.1"), std::string::npos);
  // The live session probed the locations themselves: nothing left this machine.
  std::string everything = text + err.str();
  for (const std::string& line : logs.lines())
    everything += line + "\n";
  // Gathers addresses outside loopback from the output and the log together; the expected result
  // is an empty list.
  EXPECT_EQ(tools::nonLoopbackAddresses(everything), std::vector<std::string>{});
  // The tunnel drops two seconds after the switch; the kill switch keeps holding traffic.
  EXPECT_NE(text.find("VPN tunnel dropped unexpectedly."), std::string::npos);
  EXPECT_NE(text.find("State: recovery required · Amsterdam (NL)"), std::string::npos);
  EXPECT_NE(text.find("Error: Disconnect to verify network restoration."), std::string::npos);
  // One alert for the whole session: the requested disconnect that follows raises none.
  EXPECT_EQ(notifier->shown().size(), 1u) << "the drop raised the alert";
  EXPECT_NE(text.find("Disconnected. Normal network access is restored."), std::string::npos);
  EXPECT_TRUE(heard(R"("cmd":"CONNECT","server_id":42,"country":"DE","kill_switch":true)"));
  EXPECT_TRUE(heard(R"("cmd":"SWITCH","server_id":8,"country":"NL")"));
  // With its braces the fragment is a complete message: a disconnect carries no other fields.
  EXPECT_TRUE(heard(R"({"cmd":"DISCONNECT"})"));
}

TEST_F(CliServiceTest, ConnectLeavesTheTunnelUpAndSaysHowToEndIt) {
  ASSERT_TRUE(start({"--connect-delay-ms", "100"}));
  EXPECT_EQ(run({"connect", "42"}), cli::kExitOk);
  EXPECT_NE(out.str().find("to end it, run: quillmere_vpn_cli disconnect"), std::string::npos);
  // Ending the program is not a disconnect; the tunnel stays with the service.
  EXPECT_FALSE(heard("DISCONNECT"));

  // A new run finds the tunnel of the earlier one and does not take it over.
  newClient();
  // The new client knows nothing of the first one and learns of the tunnel from the service. It
  // refuses with kExitRecovery and sends no connect for location 8.
  EXPECT_EQ(run({"connect", "8"}), cli::kExitRecovery);
  EXPECT_NE(err.str().find("Disconnect to restore the previous VPN session."), std::string::npos);
  EXPECT_FALSE(heard(R"("server_id":8)"));
  newClient();
  // A fresh client can end a tunnel that it did not start itself.
  EXPECT_EQ(run({"disconnect"}), cli::kExitOk) << err.str();
}

// The simulator brings the tunnel up but answers the disconnect with an error. The client must not
// report restored access then; it exits with kExitRecovery and names the command to run again.
TEST_F(CliServiceTest, DisconnectTheServiceDoesNotConfirm) {
  ASSERT_TRUE(start({"--connect-delay-ms", "100", "--disconnect-result", "error"}));
  const int code = run({"session"}, {"connect 42", "disconnect"});
  SCOPED_TRACE(out.str() + err.str());
  EXPECT_EQ(code, cli::kExitRecovery);
  EXPECT_NE(err.str().find("Recovery required: Disconnect was not confirmed."), std::string::npos);
  EXPECT_NE(err.str().find("run: quillmere_vpn_cli disconnect"), std::string::npos);
}

TEST_F(CliServiceTest, StatusWithoutTheServiceGivesTheFailure) {
  // The simulator runs, but the client finds no live process through the pid file and so reports
  // the service as not running.
  ASSERT_TRUE(start({"--pid-file", "none"}));
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  // rfind(text, 0) can match at position 0 alone, so a result of 0 means that the output starts
  // with this text.
  EXPECT_EQ(out.str().rfind("Service: serviceQuery\nThe QuillmereVPN service is not running: no "
                            "live service process behind " +
                                simulator.location().pidFile().string() + ". Start",
                            0),
            0u)
      << out.str();

  // Nor can a disconnect be sent: the client says what to start instead of sending the user
  // round to the same command.
  EXPECT_EQ(run({"disconnect"}), cli::kExitRecovery);
  EXPECT_NE(err.str().find("Disconnect not possible: the QuillmereVPN service is not running"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(err.str().find(cli::kProgramName), std::string::npos) << err.str();
}

}  // namespace
}  // namespace quillmere::connection::testing
