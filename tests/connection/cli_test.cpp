// The command-line client's commands in virtual time against the scripted facade.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "catalog/api_client.h"
#include "catalog_fixtures.h"
#include "cli/explanations.h"
#include "cli_fakes.h"
#include "core/build/build_settings.h"
#include "platform/fake_http_transport.h"
#include "service/readiness_failure.h"

namespace quillmere::connection::testing {
namespace {

// Runs the client's commands inside the test process over a provider container whose outside parts
// are replaced. The container is made at the first run and kept, so later runs in a test see the
// same service, settings and catalog. A test that needs a fresh start resets it first.
class CliTest : public ConnectionTest {
 protected:
  // Runs one command line; its exit code, with the output in `out` and `err`.
  int run(std::vector<std::string> args, std::vector<std::string> input = {},
          Duration most = 300s) {
    // Made this late so that a test can still change the catalog, the settings or the places
    // before its first run. Changes to the catalog's server list after that don't reach the loaded
    // server state.
    if (!container) startContainer();
    // Both streams are emptied, so they hold the output of the latest command alone.
    out.str({});
    err.str({});
    auto done = cli::runCli(*container, std::move(args),
                            {out, err, std::make_shared<ScriptedInput>(std::move(input))});
    // Moves virtual time on one second at a time until the command ends or the limit is reached.
    // With the default, a session that waits 20 s gets its time, and one that hangs stops after
    // 300 steps.
    for (Duration passed{0}; !done.isCompleted() && passed < most; passed += 1s)
      loop.advance(1s);
    EXPECT_TRUE(done.isCompleted());
    // An unfinished command gives -1, so that get() isn't called on a future without a result.
    return done.isCompleted() ? done.get() : -1;
  }
  void startContainer() {
    // A copy, captured by the factory below, which makes its LoadedServers from it whenever the
    // provider is first read.
    auto servers = catalog->servers;
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        vpnCatalogProvider.overrideWithValue(catalog),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(notifier)),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        catalog::serversProvider.overrideWith(
            [servers] { return std::make_shared<LoadedServers>(servers); }),
        cli::servicePlacesProvider.overrideWithValue(places),
    });
  }
  // The real catalog and update check over `api`, as the program wires them.
  void startContainerWithApi(std::shared_ptr<platform::FakeHttpTransport> api) {
    // Leaves the catalog and server providers as they are, so their real code runs and only the
    // transport beneath is scripted. The service places aren't replaced here either.
    container = std::make_unique<providers::ProviderContainer>(std::vector<providers::Override>{
        service::desktopVpnServiceProvider.overrideWithValue(facade),
        notificationServiceProvider.overrideWithValue(
            std::make_shared<NotificationService>(notifier)),
        platform::preferencesProvider.overrideWithValue(platform::openerOf(prefs)),
        platform::httpTransportProvider.overrideWithValue(
            std::shared_ptr<platform::HttpTransport>(api)),
        catalog::apiBaseUrlProvider.overrideWithValue(std::string(kApi)),
        cli::notingCatalogLoader(),
    });
  }
  // Counts overlapping matches, since the search goes on one character after each hit: "aa" occurs
  // twice in "aaa".
  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++n;
    return n;
  }

  static constexpr const char* kApi = "https://api.test.example/api/v1";
  // The expected texts below quote these values: the reason why no service is running, the pipe's
  // path and the account that should own the folder.
  cli::ServicePlaces places{"no live service process behind /srv/qm/service.pid",
                            "/srv/qm/QuillmereVPN.v2", "root"};

  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(CliTest, UsageAndItsErrors) {
  EXPECT_EQ(run({"--help"}), cli::kExitOk);
  EXPECT_NE(out.str().find("Usage: quillmere_vpn_cli [--debug] COMMAND"), std::string::npos);
  // In turn: no command, an unknown one, one argument too many, an argument for a command that
  // takes none, and an unknown option. The usage text goes to the error stream here, but to the
  // output for --help.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"fly"}, {"connect", "1", "2"}, {"status", "x"}, {"locations", "--xml"}}) {
    EXPECT_EQ(run(args), cli::kExitUsage) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err.str().find("Usage:"), std::string::npos);
  }
  // The service link is not touched.
  EXPECT_EQ(facade->availabilityCalls + facade->statusCalls, 0);
  EXPECT_TRUE(facade->requests.empty());
}

TEST_F(CliTest, StatusShowsReadinessAndTheServicesStatus) {
  // 3725 s is one hour (3600), two minutes (120) and five seconds, hence the uptime 01:02:05
  // below. The second argument shows up as the line about held traffic.
  facade->setConnected("2", true, 3725s);
  EXPECT_EQ(run({"status"}), cli::kExitOk);
  EXPECT_EQ(out.str(),
            "Service: available\nTunnel: connected\nServer: 10.0.0.2\nLocation ID: 2\n"
            "Traffic held by the service: yes\nUptime: 01:02:05\nReceived: 0 bytes\n"
            "Sent: 0 bytes\n");

  // The code word stays alone on its line; the next line says what was checked.
  facade->availability.push_back({std::nullopt, std::make_exception_ptr(service::ReadinessException(
                                                    service::ReadinessFailure::serviceQuery))});
  // A queued answer serves one check, so each block queues its own failure just before the run
  // that is meant to meet it.
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_EQ(out.str(),
            "Service: serviceQuery\nThe QuillmereVPN service is not running: no live service "
            "process behind /srv/qm/service.pid. Start (or restart) the QuillmereVPN service, then "
            "try again.\n");

  facade->availability.push_back({std::nullopt, std::make_exception_ptr(service::ReadinessException(
                                                    service::ReadinessFailure::pipeOpen, 2u))});
  // The system's error number appears twice: beside the code word and in the sentence that
  // explains it.
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_EQ(out.str(),
            "Service: pipeOpen, Win32 2\nThe QuillmereVPN service runs, but its pipe "
            "/srv/qm/QuillmereVPN.v2 could not be opened: nothing serves it (Win32 2). Start (or "
            "restart) the QuillmereVPN service, then try again.\n");

  // The service answers but has no status to give, so no reason follows in brackets. The next
  // block throws instead, and its code word is named.
  facade->statuses.push_back(Answer<std::optional<DesktopVpnStatusSnapshot>>::of(std::nullopt));
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_NE(out.str().find("Tunnel: status could not be read"), std::string::npos);

  facade->statuses.push_back({std::nullopt, std::make_exception_ptr(service::ReadinessException(
                                                service::ReadinessFailure::statusTimeout))});
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  // The readiness check passed, so the first line still says available: the two steps are reported
  // apart.
  EXPECT_EQ(out.str(),
            "Service: available\nTunnel: status could not be read (statusTimeout)\nThe "
            "QuillmereVPN service did not answer the status request within 10 seconds. Start (or "
            "restart) the QuillmereVPN service, then try again.\n");
}

#ifndef _WIN32
// A service folder the link refuses (writable by others, or another owner's) is said to be
// untrusted, not a stopped service that the user should start.
TEST_F(CliTest, AnUntrustedServiceFolderIsNotCalledAStoppedService) {
  // Must be a writable array, since mkdtemp puts the chosen name in place of the X characters.
  char pattern[] = "/tmp/qm-service-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // mkdtemp makes the folder with mode 0700, so the open mode has to be set explicitly. chmod
  // isn't subject to the umask.
  ASSERT_EQ(::chmod(pattern, 0777), 0);
  // The owner asked for is the one running the test, so only the folder's mode can be at fault.
  places = cli::servicePlacesAt({pattern, ::geteuid()});
  const std::string account = ::geteuid() == 0 ? "root" : "user " + std::to_string(::geteuid());
  // Queues the same failure for both runs below. The service reports nothing different the second
  // time, so the change in the text must come from looking at the folder.
  const auto failing = [this] {
    facade->availability.push_back(
        {std::nullopt, std::make_exception_ptr(
                           service::ReadinessException(service::ReadinessFailure::serviceQuery))});
  };
  failing();
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_EQ(out.str(),
            "Service: serviceQuery\nThe QuillmereVPN service's folder cannot be "
            "trusted: " +
                std::string(pattern) +
                " can be written by other users; nothing was sent to it. Only " + account +
                " may own and write that folder: restore its owner and mode, or "
                "reinstall QuillmereVPN, then try again.\n");
  // Once the folder is closed again, a refusal means what it always did.
  ASSERT_EQ(::chmod(pattern, 0755), 0);
  failing();
  EXPECT_EQ(run({"status"}), cli::kExitFailed);
  EXPECT_NE(out.str().find("is not running"), std::string::npos);
  EXPECT_NE(out.str().find("Start (or restart)"), std::string::npos);
  ::rmdir(pattern);
}
#endif

TEST_F(CliTest, LocationsByLatencyAsTextAndJson) {
  // A latency of -1 means not measured. Sorted as a plain number it would come first, but it has
  // to come last.
  catalog->servers.push_back(location("5", "Quito", -1, "EC"));
  EXPECT_EQ(run({"locations"}), cli::kExitOk);
  const std::string text = out.str();
  // Compares where the two names stand in the text, so a smaller position means an earlier line.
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
  // Readers of the JSON get null for an unmeasured location and never see the internal -1.
  EXPECT_TRUE((*parsed)[3]["latency_ms"].is_null());
}

TEST_F(CliTest, LocationsAlignTheLatencyColumnForNonAsciiNames) {
  // Each ü takes two bytes in UTF-8. Padding counted in bytes would add 19 spaces and not 21, and
  // the latency would stand two columns too far left. The plain second name has 15 characters and
  // gets 25 spaces.
  catalog->servers = {location("9", "Zürich", 50, "CH"), location("3", "Bern", 60, "CH")};
  EXPECT_EQ(run({"locations"}), cli::kExitOk);
  // "Zürich, Zürich land" is 19 characters in 21 bytes: 21 spaces pad it to 40 columns.
  EXPECT_EQ(out.str(), "9        CH  Zürich, Zürich land" + std::string(21, ' ') + " 50 ms\n" +
                           "3        CH  Bern, Bern land" + std::string(25, ' ') + " 60 ms\n");
}

// Names and texts from the API and the service cannot drive the terminal: nothing printed holds
// an escape, a carriage return or a character that reorders or breaks the line.
TEST_F(CliTest, OutsideTextCannotDriveTheTerminal) {
  // Printed raw, this would start a new line, erase it with ESC[2K, show a made-up log entry and
  // hide what follows with ESC[8m.
  const std::string forged = "Paris\r\n\x1b[2K09:00:00  Kill switch armed\x1b[8m";
  // U+202E makes the following text run from right to left until U+202C ends it, so the letters
  // would be shown in the opposite order.
  const std::string reversed =
      "\u202E"
      "exe.nosirap\u202C Paris";
  // The last literal is split after \x9B because a hex escape takes in every hex digit that
  // follows, and the 2 of "2J" would become part of it. C2 9B is the UTF-8 form of the
  // one-character control sequence introducer.
  catalog->servers = {location("2", forged, 35, "FR"), location("3", reversed, 40, "JP"),
                      location("4",
                               "Lyon\u2028Nord\xC2\x9B"
                               "2J\x07",
                               45, "FR")};
  const auto clean = [](const std::string& text) {
    // Searches for byte sequences. The last entry is the full pair C2 9B, since 9B alone can be a
    // regular part of other UTF-8 characters.
    for (const char* bad : {"\x1b", "\r", "\x07", "\u202E", "\u202C", "\u2028", "\xC2\x9B"})
      if (text.find(bad) != std::string::npos) return false;
    return true;
  };
  EXPECT_EQ(run({"locations"}), cli::kExitOk);
  EXPECT_TRUE(clean(out.str())) << out.str();
  EXPECT_NE(out.str().find("Paris\\u000D\\u000A\\u001B[2K09:00:00"), std::string::npos)
      << "shown escaped, on the location's own line";

  EXPECT_EQ(run({"connect", "2"}), cli::kExitOk);
  EXPECT_TRUE(clean(out.str() + err.str())) << out.str();
  // The forged entry may appear as part of a line, but never at the start of one, where it would
  // pass for the client's own output.
  EXPECT_EQ(out.str().find("\n09:00:00  Kill switch armed"), std::string::npos);

  facade->setConnected("3", false, 5s);
  // This text comes from the service and not from the catalog, so it takes another way to the
  // output and needs its own check.
  facade->model.server = reversed;
  EXPECT_EQ(run({"status"}), cli::kExitOk);
  EXPECT_TRUE(clean(out.str())) << out.str();

  // JSON output stays valid JSON with the names intact.
  EXPECT_EQ(run({"locations", "--json"}), cli::kExitOk);
  // The characters are written as JSON escapes, so the output is as plain as the text form, while
  // parsing it gives back the exact names.
  EXPECT_TRUE(clean(out.str()));
  const std::optional<json::Json> parsed = json::parse(out.str());
  ASSERT_TRUE(parsed && parsed->is_array() && parsed->size() == 3u);
  EXPECT_EQ((*parsed)[0]["city"], forged);
  EXPECT_EQ((*parsed)[1]["city"], reversed);
}

TEST_F(CliTest, LocationsWithoutACatalog) {
  catalog->servers.clear();
  EXPECT_EQ(run({"locations", "--json"}), cli::kExitFailed);
  // Even on failure the output is valid JSON, an empty array; the explanation goes to the error
  // stream, where it can't disturb a program that parses the output.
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
  // Both texts were found above, so comparing their positions proves the order and can't pass
  // because one is absent.
  EXPECT_LT(text.find("Connecting to Tokyo"), text.find("Tunnel established"));
  EXPECT_NE(text.find("to end it, run: quillmere_vpn_cli disconnect"), std::string::npos);
  ASSERT_EQ(facade->requests.size(), 1u);
  EXPECT_EQ(facade->requests[0].serverId, "3");
  // The command has ended with success, but the tunnel goes on without it, so the client must
  // still report one as possible. A confirmed disconnect, tested further below, clears this.
  EXPECT_TRUE(cli::tunnelMayBeUp());
}

TEST_F(CliTest, ConnectWithoutAnIdTakesTheDefaultLocation) {
  // The settings are stored before the first run, which is when the container is made. Location 3
  // isn't the fastest (2 and 1 have lower latencies), so picking it shows that the last one used
  // wins.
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
    // Prepares the fresh service fake before the command runs; an empty body leaves it in its
    // initial state.
    std::function<void(FakeDesktopVpnService&)> arrange;
    std::vector<std::string> args;
    int code;
    // Only a part of the output, looked for in both streams together, since the cases don't all
    // write to the same one.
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
         // The connection fails but normal access is back, so the exit code is the plain failure
         // and not the one for recovery.
         f.answerConnects = false;
         f.deliveries.push_back(Answer<Done>::of(Done{}));
       },
       {"connect", "1"},
       cli::kExitFailed,
       "Not connected: Connection failed."},
      {"no service",
       [](FakeDesktopVpnService& f) {
         // Five failures are queued because one answer serves one check: a connect that checks
         // again must still find the service gone.
         for (int i = 0; i < 5; ++i) {
           f.availability.push_back(
               {std::nullopt, std::make_exception_ptr(service::ReadinessException(
                                  service::ReadinessFailure::serviceQuery))});
         }
       },
       {"connect", "1"},
       cli::kExitFailed,
       "The QuillmereVPN service cannot be reached: the QuillmereVPN service is not running: no "
       "live service process behind /srv/qm/service.pid. Start (or restart) the QuillmereVPN "
       "service, then try again.\n"},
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
    // The container holds the previous service fake, so it's dropped before the new one is made;
    // run() then builds another over the new fake.
    container.reset();
    freshFacade();
    c.arrange(*facade);
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos) << out.str() << err.str();
  }
}

TEST_F(CliTest, DisconnectSucceedsOnlyWhenTheServiceConfirms) {
  // Succeeds with no tunnel up as well, so the command can be repeated without harm to its exit
  // code.
  EXPECT_EQ(run({"disconnect"}), cli::kExitOk);
  EXPECT_NE(out.str().find("Disconnected. Normal network access is restored."), std::string::npos);
  EXPECT_FALSE(cli::tunnelMayBeUp());

  // Applies to the second run only, in the same container. Without a confirmation the client can't
  // tell whether traffic still flows normally, so the exit code asks for recovery.
  facade->disconnects.push_back(Answer<Done>::fails(70s));
  EXPECT_EQ(run({"disconnect"}), cli::kExitRecovery);
  EXPECT_NE(err.str().find("Recovery required: Disconnect was not confirmed."), std::string::npos);
  EXPECT_NE(err.str().find("run: quillmere_vpn_cli disconnect"), std::string::npos);
}

// The exit code is still the one for recovery, since a tunnel or a hold on traffic may remain. The
// advice differs from other recovery texts: running disconnect again couldn't help until the
// service is back.
TEST_F(CliTest, DisconnectWithoutTheServiceSaysWhatToStartNotToRepeatItself) {
  facade->availability.push_back({std::nullopt, std::make_exception_ptr(service::ReadinessException(
                                                    service::ReadinessFailure::serviceQuery))});
  EXPECT_EQ(run({"disconnect"}), cli::kExitRecovery);
  EXPECT_EQ(err.str(),
            "Disconnect not possible: the QuillmereVPN service is not running: no live service "
            "process behind /srv/qm/service.pid.\nOnly the service can end a tunnel or lift a hold "
            "on traffic that it left in place. Start (or restart) the QuillmereVPN service, then "
            "try again.\n");
  // The failed check ends the command before any disconnect request is made.
  EXPECT_EQ(facade->disconnectCalls, 0);
}

TEST_F(CliTest, SessionFollowsConnectSwitchDropAndDisconnect) {
  // The input ends after the last line, which ends the session without a quit. The 20 s wait gives
  // a late reaction to the switch time to show up.
  const int code = run({"session"}, {"connect 1", "switch 2", "wait 20", "status", "disconnect"});
  // After the switch nothing happened on its own; the session ends disconnected.
  EXPECT_EQ(code, cli::kExitOk);
  const std::string text = out.str();
  EXPECT_NE(text.find("State: connected · Frankfurt (DE)"), std::string::npos);
  EXPECT_NE(text.find("State: connected · Paris (FR)"), std::string::npos);
  EXPECT_NE(text.find("Tunnel: connected"), std::string::npos);
  EXPECT_NE(text.find("Disconnected. Normal network access is restored."), std::string::npos);
  // One request for the connect and one for the switch. A reconnect of its own accord during the
  // wait would add a third.
  EXPECT_EQ(facade->requests.size(), 2u);
  EXPECT_TRUE(facade->requests[1].isSwitch);
}

TEST_F(CliTest, SessionEndingWithATunnelUpSaysHowToEndIt) {
  // The comment and the empty line are skipped, and the two faulty lines are reported without
  // ending the session or spoiling its exit code.
  EXPECT_EQ(run({"session"}, {"# a comment", "", "connect 1", "fly", "wait x", "quit"}),
            cli::kExitOk);
  EXPECT_NE(err.str().find("Unknown command: fly"), std::string::npos);
  EXPECT_NE(err.str().find("wait takes a number of seconds"), std::string::npos);
  // The connect already said how to end the tunnel; the end of the session does not repeat it.
  EXPECT_EQ(occurrences(out.str(), "Connected to Frankfurt (DE). The tunnel stays up"), 1u);
  EXPECT_EQ(out.str().find("End of session."), std::string::npos);
}

TEST_F(CliTest, SessionEndSaysWhatChangedSinceTheLastCommand) {
  // The tunnel drops while the session waits; the kill switch keeps holding traffic.
  prefs->preset("killSwitch", true);
  facade->protectOnConnect = true;
  // Runs on the same virtual clock as the script, so the drop at 4 s falls inside the 10 s wait,
  // when no command is there to report it.
  async::Timer drop = async::Timer::once(4s, [this] { facade->emitDisconnected("engine_exit"); });
  EXPECT_EQ(run({"session"}, {"connect 1", "wait 10"}), cli::kExitRecovery);
  EXPECT_NE(out.str().find("End of session.\n"), std::string::npos) << out.str();
  // The drop and the end of the session both have reason to give this warning; it must still
  // appear once.
  EXPECT_EQ(occurrences(err.str(), "Recovery required"), 1u) << err.str();
}

// A tunnel that this session didn't start is already up. The session finds it before the first
// line is carried out, so "connect 1" is refused and no request reaches the service.
TEST_F(CliTest, SessionStartsBySettlingTheStateFromTheService) {
  facade->setConnected("2", true);
  EXPECT_EQ(run({"session"}, {"connect 1"}), cli::kExitRecovery);
  EXPECT_TRUE(facade->requests.empty());
  EXPECT_NE(out.str().find("State: recovery required"), std::string::npos);
  EXPECT_NE(err.str().find("Disconnect to verify network restoration."), std::string::npos);
  EXPECT_EQ(occurrences(err.str(), "Recovery required"), 1u) << "said once, not again at the end";
}

#ifndef _WIN32
TEST_F(CliTest, StandardInputIsReadWithoutChangingItsFlags) {
  // The descriptor is shared with the shell that started the program: a non-blocking terminal
  // would outlive the run.
  int fds[2];
  // A pipe takes the place of standard input, so the test decides when data arrives and when the
  // input ends.
  ASSERT_EQ(::pipe(fds), 0);
  // Kept so that the descriptor can be put back at the end; later tests in this process share it.
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  // Read after the swap, so the value belongs to the pipe and can be compared with the one at the
  // end.
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  std::shared_ptr<cli::LineInput> input = cli::standardInput();
  std::vector<std::optional<std::string>> lines;
  // Asked for before anything is written: the call must return a pending future and not block the
  // thread.
  auto next = input->nextLine();
  loop.advance(200ms);
  EXPECT_FALSE(next.isCompleted()) << "nothing written yet";
  // The second line has no line end. It must still be delivered once the writing side is closed,
  // and the end of the input reported only after it.
  const std::string text = "connect 1\nquit";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  for (int i = 0; i < 3; ++i) {
    // Each of the three results gets up to 20 steps of 50 ms, one second of virtual time, before
    // the test gives up.
    for (int step = 0; step < 20 && !next.isCompleted(); ++step)
      loop.advance(50ms);
    ASSERT_TRUE(next.isCompleted());
    lines.push_back(next.get());
    // Three reads in total: the two lines and then the end of the input. Nothing is asked for
    // after that.
    if (i < 2) next = input->nextLine();
  }
  // Has to come before standard input is put back, since from then on the descriptor refers to
  // another open file with flags of its own.
  EXPECT_EQ(::fcntl(STDIN_FILENO, F_GETFL), flags);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(lines, (std::vector<std::optional<std::string>>{"connect 1", "quit", std::nullopt}));
}
#endif

using Exchange = platform::FakeHttpTransport::Exchange;
using Serve = std::function<void(const std::shared_ptr<Exchange>&)>;

// The guest session is granted; the catalog request is served by `list`.
Serve withSession(Serve list) {
  // The inner handler is captured by value because the transport calls the result long after this
  // function has returned.
  return [list](const std::shared_ptr<Exchange>& e) {
    if (e->request().url.ends_with("/guest/session")) {
      e->reply(200, {}, json::Json{{"token", "t"}, {"expires_in", 3600}}.dump());
    } else {
      list(e);
    }
  };
}

TEST_F(CliTest, ACatalogThatCouldNotBeLoadedSaysWhy) {
  struct Case {
    const char* name;
    Serve serve;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"name resolution",
       [](const std::shared_ptr<Exchange>& e) {
         // Fails whichever request comes first, the guest session included, so the catalog is
         // never asked for. The TLS case works the same way.
         e->fail(platform::TransportFailure::connection,
                 "name resolution failed: Host api.test.example not found");
       },
       "no connection to the API (name resolution failed: Host api.test.example not found)"},
      {"TLS",
       [](const std::shared_ptr<Exchange>& e) {
         e->fail(platform::TransportFailure::certificate, "The certificate has expired");
       },
       "the API's TLS certificate was not accepted (The certificate has expired)"},
      {"HTTP status", withSession([](const std::shared_ptr<Exchange>& e) { e->reply(503); }),
       "the API answered with HTTP status 503"},
      {"time-out", withSession([](const std::shared_ptr<Exchange>& e) {
         // The request goes out in full but no answer ever comes, so what ends it is the limit for
         // receiving.
         e->connect();
         e->sent();
       }),
       "the API did not answer within 15 seconds (time-out)"},
      {"refused reply", withSession([](const std::shared_ptr<Exchange>& e) {
         // Valid JSON with an accepted status: the refusal comes from checking the content, and
         // its reason is passed on in brackets.
         e->reply(200, {}, R"({"servers":[],"meta":{"health_authoritative":true}})");
       }),
       "the API's catalog was refused (Availability timing unavailable)"},
      {"reply too large", withSession([](const std::shared_ptr<Exchange>& e) {
         // One byte over the limit of 8388608 (8 × 1024 × 1024). The size is judged before the
         // content, so the spaces are never parsed.
         e->reply(200, {}, std::string(catalog::kMaxCatalogBytes + 1, ' '));
       }),
       "the API's reply was larger than any catalog (Reply body exceeds 8388608 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container.reset();
    auto api = std::make_shared<platform::FakeHttpTransport>();
    // In place before the container exists, so that the very first request already meets the
    // scripted failure.
    api->setHandler(c.serve);
    startContainerWithApi(api);
    const std::string said =
        std::string("The location catalog could not be loaded from ") + kApi + ": " + c.why + ".\n";
    EXPECT_EQ(run({"locations"}), cli::kExitFailed);
    EXPECT_EQ(err.str(), said);
    // Runs in the same container after the failed listing. An unknown ID can't be called
    // ineligible when there is no catalog to look in, so the text says that it can't be checked
    // and repeats the reason.
    EXPECT_EQ(run({"connect", "42"}), cli::kExitFailed);
    EXPECT_EQ(err.str(), "Location 42 cannot be checked. " + said);
    EXPECT_TRUE(facade->requests.empty());
  }
}

TEST_F(CliTest, UpdateRunsTheWindowProgramsCheck) {
  const std::string version(build::kAppVersion);
  // Opens the output in each case, even when the check fails; it needs nothing from the API.
  const std::string heading =
      "Version: " + version + " (build " + std::to_string(build::kAppBuild) + ")\n";
  struct Case {
    const char* name;
    Serve serve;
    int code;
    std::string out;
  };
  // Makes a handler that answers any request with this body, captured by value as the handler is
  // stored and called later.
  const auto report = [](json::Json body) {
    return [body](const std::shared_ptr<Exchange>& e) { e->reply(200, {}, body.dump()); };
  };
  // No guest session is set up here, since the update check needs none. In the second case the
  // forced flag adds the word "required" and the sentence after it.
  const std::vector<Case> cases = {
      {"same release", report({{"version", version}, {"build_number", build::kAppBuild}}),
       cli::kExitOk, heading + "You’re up to date.\n"},
      {"required update",
       report({{"version", "65535.0.0"}, {"build_number", 1}, {"is_forced", true}}), cli::kExitOk,
       heading +
           "Update available: version 65535.0.0 (required)\nThis update is required. Download "
           "it from the QuillmereVPN website and run it to update.\nDownload: " +
           std::string(build::kWindowsInstallPage) + "\n"},
      {"no answer", [](const std::shared_ptr<Exchange>& e) { e->reply(500); }, cli::kExitFailed,
       heading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container.reset();
    auto api = std::make_shared<platform::FakeHttpTransport>();
    api->setHandler(c.serve);
    startContainerWithApi(api);
    EXPECT_EQ(run({"update"}), c.code);
    EXPECT_EQ(out.str(), c.out);
    // Exactly one request: no session is asked for first, and the failed check isn't tried again.
    ASSERT_EQ(api->exchanges().size(), 1u);
    // The question mark at the end makes sure that the path is followed by a query.
    EXPECT_NE(api->exchanges()[0]->request().url.find(std::string(kApi) + "/app/version?"),
              std::string::npos);
    if (c.code == cli::kExitFailed) {
      EXPECT_NE(err.str().find("The update check is unavailable"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quillmere::connection::testing

namespace quillmere::connection::testing {
namespace {

// The hostile names through the real catalog over the API: the lines printed hold no control
// character, and each location keeps to its one line.
TEST_F(CliTest, HostileCatalogThroughTheParserPrintsPlainLines) {
  // Holds 10000 ordinary locations besides the ones with hostile names, as the line count below
  // shows.
  const json::Json body = catalog::testing::hostileDocument(10000);
  auto api = std::make_shared<platform::FakeHttpTransport>();
  api->setHandler(withSession([body](const std::shared_ptr<Exchange>& e) {
    // Brings Date and Age headers, which the refused reply in the earlier test lacks; that one was
    // turned down over its timing.
    e->reply(200, {{"Date", "Thu, 15 Jan 2026 12:00:00 GMT"}, {"Age", "0"}}, body.dump());
  }));
  startContainerWithApi(api);
  EXPECT_EQ(run({"locations"}), cli::kExitOk);
  const std::string text = out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::string withoutLineEnds = text;
  // Line ends are the one control character the listing needs, so they are taken out before the
  // check for the rest.
  std::erase(withoutLineEnds, '\n');
  EXPECT_FALSE(catalog::testing::holdsLayoutControl(withoutLineEnds));
  // One line end for each location. A name that broke its line would raise the count, and a
  // dropped location would lower it.
  EXPECT_EQ(occurrences(text, "\n"), catalog::testing::hostileNames().size() + 10000);
  // The reversed name stays readable, but its direction marks are gone altogether: not even an
  // escape stands between the two words.
  EXPECT_NE(text.find("exe.nosirap Paris"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::connection::testing
