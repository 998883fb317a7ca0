// The command-line client's commands in virtual time against the scripted facade.
#include <gtest/gtest.h>

#include "cli_fakes.h"
#include "service/readiness_failure.h"

namespace quillmere::connection::testing {
namespace {

class CliTest : public ConnectionTest {
 protected:
  // Runs one command line; its exit code, with the output in `out` and `err`.
  int run(std::vector<std::string> args, std::vector<std::string> input = {},
          Duration most = 300s) {
    if (!container) startContainer();
    out.str({});
    err.str({});
    auto done = cli::runCli(*container, std::move(args),
                            {out, err, std::make_shared<ScriptedInput>(std::move(input))});
    for (Duration passed{0}; !done.isCompleted() && passed < most; passed += 1s)
      loop.advance(1s);
    EXPECT_TRUE(done.isCompleted());
    return done.isCompleted() ? done.get() : -1;
  }
  void startContainer() {
    auto servers = catalog->servers;
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        vpnCatalogProvider.overrideWithValue(catalog),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(notifier)),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        catalog::serversProvider.overrideWith(
            [servers] { return std::make_shared<LoadedServers>(servers); }),
    });
  }

  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(CliTest, UsageAndItsErrors) {
  EXPECT_EQ(run({"--help"}), cli::kExitOk);
  EXPECT_NE(out.str().find("Usage: quillmere_vpn_cli [--debug] COMMAND"), std::string::npos);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"fly"}, {"connect", "1", "2"}, {"status", "x"}, {"locations", "--xml"}}) {
    EXPECT_EQ(run(args), cli::kExitUsage) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err.str().find("Usage:"), std::string::npos);
  }
  EXPECT_TRUE(facade->requests.empty());
}

TEST_F(CliTest, StatusShowsReadinessAndTheServicesStatus) {
  facade->setConnected("2", true, 3725s);
  EXPECT_EQ(run({"status"}), cli::kExitOk);
  EXPECT_EQ(out.str(),
            "Service: available\nTunnel: connected\nServer: 10.0.0.2\nLocation ID: 2\n"
            "Protection: active\nUptime: 01:02:05\nReceived: 0 bytes\nSent: 0 bytes\n");

  facade->availability.push_back({std::nullopt, std::make_exception_ptr(service::ReadinessException(
                                                    service::ReadinessFailure::pipeOpen, 2u))});
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_EQ(out.str(), "Service: pipeOpen, Win32 2\n");

  facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(std::nullopt));
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_NE(out.str().find("Tunnel: status could not be read"), std::string::npos);
}

TEST_F(CliTest, LocationsByLatencyAsTextAndJson) {
  catalog->servers.push_back(location("5", "Quito", -1, "EC"));
  EXPECT_EQ(run({"locations"}), cli::kExitOk);
  const std::string text = out.str();
  EXPECT_LT(text.find("Paris"), text.find("Frankfurt")) << "35 ms before 42 ms";
  EXPECT_LT(text.find("Tokyo"), text.find("Quito")) << "unmeasured last";
  EXPECT_NE(text.find("35 ms"), std::string::npos);

  EXPECT_EQ(run({"locations", "--json"}), cli::kExitOk);
  const std::optional<json::Json> parsed = json::parse(out.str());
  ASSERT_TRUE(parsed && parsed->is_array());
  ASSERT_EQ(parsed->size(), 4u);
  EXPECT_EQ((*parsed)[0]["id"], "2");
  EXPECT_EQ((*parsed)[0]["country_code"], "FR");
  EXPECT_EQ((*parsed)[0]["city"], "Paris");
  EXPECT_EQ((*parsed)[0]["latency_ms"], 35);
  EXPECT_TRUE((*parsed)[3]["latency_ms"].is_null());
}

TEST_F(CliTest, LocationsAlignTheLatencyColumnForNonAsciiNames) {
  catalog->servers = {location("9", "Zürich", 50, "CH"), location("3", "Bern", 60, "CH")};
  EXPECT_EQ(run({"locations"}), cli::kExitOk);
  // "Zürich, Zürich land" is 19 characters in 21 bytes: 21 spaces pad it to 40 columns.
  EXPECT_EQ(out.str(), "9        CH  Zürich, Zürich land" + std::string(21, ' ') + " 50 ms\n" +
                           "3        CH  Bern, Bern land" + std::string(25, ' ') + " 60 ms\n");
}

TEST_F(CliTest, LocationsWithoutACatalog) {
  catalog->servers.clear();
  EXPECT_EQ(run({"locations", "--json"}), cli::kExitFailed);
  EXPECT_EQ(out.str(), "[]\n");
  EXPECT_NE(err.str().find("Server availability could not be verified"), std::string::npos);
}

TEST_F(CliTest, ConnectPrintsEachChangeAndSaysHowToEndTheTunnel) {
  EXPECT_EQ(run({"connect", "3"}), cli::kExitOk);
  const std::string text = out.str();
  EXPECT_NE(text.find("State: connecting · Tokyo (JP)\n"), std::string::npos);
  EXPECT_NE(text.find("  Connecting to Tokyo…\n"), std::string::npos);
  EXPECT_NE(text.find("  Tunnel established · Tokyo\n"), std::string::npos);
  EXPECT_NE(text.find("State: connected · Tokyo (JP) · exit 198.51.100.3\n"), std::string::npos);
  EXPECT_LT(text.find("Connecting to Tokyo"), text.find("Tunnel established"));
  EXPECT_NE(text.find("to end it, run: quillmere_vpn_cli disconnect"), std::string::npos);
  ASSERT_EQ(facade->requests.size(), 1u);
  EXPECT_EQ(facade->requests[0].serverId, "3");
  EXPECT_TRUE(cli::tunnelMayBeUp());
}

TEST_F(CliTest, ConnectWithoutAnIdTakesTheDefaultLocation) {
  prefs->preset("lastServerId", "3");
  prefs->preset("killSwitch", true);
  EXPECT_EQ(run({"connect"}), cli::kExitOk);
  ASSERT_EQ(facade->requests.size(), 1u);
  EXPECT_EQ(facade->requests[0].serverId, "3");
  EXPECT_TRUE(facade->requests[0].killSwitch) << "the stored settings are read first";
}

TEST_F(CliTest, ConnectOutcomesAndExitCodes) {
  struct Case {
    const char* name;
    std::function<void(FakeDesktopVpnService&)> arrange;
    std::vector<std::string> args;
    int code;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"unknown location",
       [](FakeDesktopVpnService&) {},
       {"connect", "99"},
       cli::kExitFailed,
       "Location 99 is not among the eligible locations"},
      {"refused, network restored",
       [](FakeDesktopVpnService& f) {
         f.answerConnects = false;
         f.deliveries.push_back(Answer<Done>::of(Done{}));
       },
       {"connect", "1"},
       cli::kExitFailed,
       "Not connected: Connection failed."},
      {"leftover tunnel",
       [](FakeDesktopVpnService& f) { f.setConnected("2", true); },
       {"connect", "1"},
       cli::kExitRecovery,
       "Recovery required: Disconnect to restore the previous VPN session.\n"
       "The service may still hold a tunnel or block traffic. To restore normal network access, "
       "run: quillmere_vpn_cli disconnect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container.reset();
    freshFacade();
    c.arrange(*facade);
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos) << out.str() << err.str();
  }
}

TEST_F(CliTest, DisconnectSucceedsOnlyWhenTheServiceConfirms) {
  EXPECT_EQ(run({"disconnect"}), cli::kExitOk);
  EXPECT_NE(out.str().find("Disconnected. Normal network access is restored."), std::string::npos);
  EXPECT_FALSE(cli::tunnelMayBeUp());

  facade->disconnects.push_back(Answer<Done>::fails(70s));
  EXPECT_EQ(run({"disconnect"}), cli::kExitRecovery);
  EXPECT_NE(err.str().find("Recovery required: Disconnect was not confirmed."), std::string::npos);
  EXPECT_NE(err.str().find("run: quillmere_vpn_cli disconnect"), std::string::npos);
}

TEST_F(CliTest, SessionFollowsConnectSwitchDropAndDisconnect) {
  const int code = run({"session"}, {"connect 1", "switch 2", "wait 20", "status", "disconnect"});
  // After the switch nothing happened on its own; the session ends disconnected.
  EXPECT_EQ(code, cli::kExitOk);
  const std::string text = out.str();
  EXPECT_NE(text.find("State: connected · Frankfurt (DE)"), std::string::npos);
  EXPECT_NE(text.find("State: connected · Paris (FR)"), std::string::npos);
  EXPECT_NE(text.find("Tunnel: connected"), std::string::npos);
  EXPECT_NE(text.find("Disconnected. Normal network access is restored."), std::string::npos);
  EXPECT_EQ(facade->requests.size(), 2u);
  EXPECT_TRUE(facade->requests[1].isSwitch);
}

TEST_F(CliTest, SessionEndingWithATunnelUpSaysHowToEndIt) {
  EXPECT_EQ(run({"session"}, {"# a comment", "", "connect 1", "fly", "wait x", "quit"}),
            cli::kExitOk);
  EXPECT_NE(err.str().find("Unknown command: fly"), std::string::npos);
  EXPECT_NE(err.str().find("wait takes a number of seconds"), std::string::npos);
  EXPECT_NE(out.str().find("End of session.\nConnected to Frankfurt (DE). The tunnel stays up"),
            std::string::npos);
}

TEST_F(CliTest, SessionStartsBySettlingTheStateFromTheService) {
  facade->setConnected("2", true);
  EXPECT_EQ(run({"session"}, {"connect 1"}), cli::kExitRecovery);
  EXPECT_TRUE(facade->requests.empty());
  EXPECT_NE(out.str().find("State: recovery required"), std::string::npos);
  EXPECT_NE(err.str().find("Disconnect to verify network restoration."), std::string::npos);
}

}  // namespace
}  // namespace quillmere::connection::testing
