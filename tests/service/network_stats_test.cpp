/*
 * Tests how traffic counters, ping times and hop counts are read from program output and system
 * files, and what callers get when a measurement fails. The parser tests work on plain text and
 * recorded outputs. The probe tests script a fake process runner, start the probes, move a virtual
 * loop and then read the futures along with the recorded calls. Failures never surface as
 * exceptions here: bytes fall back to 0 and 0, the ping time to -1 and the hop count to no value.
 * The last test shows the facade turning that -1 into no value too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/async/virtual_event_loop.h"
#include "core/log/debug_log.h"
#include "platform/fake_process_runner.h"
#include "platform/probe_output_parsers.h"
#include "platform/program_probe_inputs.h"
#include "service/network_stats.h"
#include "service/windows_desktop_vpn_service.h"
#include "service_fakes.h"

namespace quillmere::service {
namespace {

using platform::AdapterTotals;
using platform::FakeProcessRunner;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string fixture(const std::string& name) {
  // Binary mode keeps the carriage returns of recorded Windows output, which the parsers must cope
  // with.
  std::ifstream in(std::string(QM_SERVICE_FIXTURES) + "/" + name, std::ios::binary);
  // Does not stop the test: an unreadable file is reported by name and read as empty text.
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProbeParsers, AdapterTotalsReadTwoSpaceSeparatedIntegers) {
  // Each field is read on its own and becomes 0 if it is not a whole number in range, so "abc 7"
  // gives 0 and 7. The ends are trimmed and a third field is ignored. Fields are split at single
  // spaces: "123  456" has an empty second field and gives 123 and 0. With one field only, both
  // totals are 0, so "5" does not count as received bytes.
  const std::vector<std::pair<std::string, AdapterTotals>> cases = {
      {"123 456", {123, 456}}, {"0 0", {0, 0}},
      {"abc 7", {0, 7}},       {"", {0, 0}},
      {"5", {0, 0}},           {" 9 10 11\r\n", {9, 10}},
      {"123  456", {123, 0}},  {"-4 +5", {-4, 5}},
      {"1.5 2", {0, 2}},       {"99999999999999999999 1", {0, 1}},
  };
  for (const auto& [output, expected] : cases) {
    EXPECT_EQ(platform::parseAdapterTotals(output), expected) << output;
  }
}

TEST(ProbeParsers, PingAverageOfRecordedOutputsOfBothPlatforms) {
  // A value of 0 is a real average below one millisecond and differs from no value, which stands
  // for an output without a readable average.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"ping_windows.txt", 13},
      {"ping_windows_wine.txt", 1},
      {"ping_windows_no_reply.txt", std::nullopt},
      {"ping_windows_german.txt", std::nullopt},
      {"ping_linux_replies.txt", 0},
      {"ping_linux_ipv6.txt", 0},
      {"ping_linux_no_reply.txt", std::nullopt},
  };
  for (const auto& [file, expected] : cases) {
    EXPECT_EQ(platform::parsePingAverageMs(fixture(file)), expected) << file;
  }
  // The second of the slash-separated numbers is the average, and its fraction is cut: 23.9 gives
  // 23 and, in the three-number form below, 7.5 gives 7.
  EXPECT_EQ(platform::parsePingAverageMs("rtt min/avg/max/mdev = 10.1/23.9/40.0/3.2 ms"), 23);
  EXPECT_EQ(platform::parsePingAverageMs("round-trip min/avg/max = 1.0/7.5/9.0 ms"), 7);
}

TEST(ProbeParsers, HopCountOfRecordedTracesOfBothPlatforms) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"tracert_windows.txt", 7},
      {"tracepath_linux.txt", 2},
      {"tracepath_linux_local.txt", 1},
  };
  for (const auto& [file, expected] : cases) {
    EXPECT_EQ(platform::parseHopCount(fixture(file)), expected) << file;
  }
  // The number that opens a hop line counts, not numbers elsewhere: the 15 in the tracert heading
  // and the 12 in the Resume line give nothing. Later hops replace earlier ones, so 9 followed by
  // 12 gives 12. A hop number of 0 is refused.
  const std::vector<std::pair<std::string, std::optional<int>>> lines = {
      {"Tracing route to 192.0.2.1 over a maximum of 15 hops\n", std::nullopt},
      {"1    <1 ms  192.168.1.1\n", std::nullopt},  // a hop line starts with white space
      {" 3  198.51.100.1  0.512 ms  0.498 ms  0.471 ms\n", 3},         // traceroute
      {" 9?: [LOCALHOST]  pmtu 1500\n12:  203.0.113.5  4.0ms\n", 12},  // tracepath past 9
      {"     Resume: pmtu 1500 hops 12 back 12\n", std::nullopt},
      {"", std::nullopt},
      {"  0  nothing\n", std::nullopt},
  };
  for (const auto& [output, expected] : lines) {
    EXPECT_EQ(platform::parseHopCount(output), expected) << output;
  }
}

// The host ends up as a program argument, so the check must accept whole addresses only; a text
// such as "-w" would otherwise be read as an option.
TEST(ProbeHosts, OnlyIpAddressLiteralsAreProbed) {
  for (const char* host :
       {"192.0.2.1", "0.0.0.0", "255.255.255.255", "::1", "::", "2001:db8::7", "fe80::1:2:3:4",
        "1:2:3:4:5:6:7:8", "1::", "::ffff:192.0.2.1", "2001:DB8::A"}) {
    EXPECT_TRUE(isIpAddressLiteral(host)) << host;
  }
  for (const char* host :
       {"", "example.com", "192.0.2", "192.0.2.1.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ",
        "1.2.3.4;calc", "-w", "1.2.3.4 -t", "fe80::1%eth0", "1:2:3:4:5:6:7:8:9", "1::2::3", ":1",
        "1:", "[::1]", "12345::1", "::1.2.3", "&whoami"}) {
    EXPECT_FALSE(isIpAddressLiteral(host)) << host;
  }
}

// Holds a Windows probe on a fake runner, so no real program starts. Tests script the runner's
// answers by program name before they run the loop.
struct ProbeTest : ::testing::Test {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
  WindowsNetworkStats windows{std::make_shared<platform::WindowsProbeInputs>(runner)};
};

TEST_F(ProbeTest, WindowsProgramsRunDirectlyWithTheirArguments) {
  runner->answer("powershell", 0, "123 456\r\n");
  runner->answer("ping", 0, fixture("ping_windows.txt"));
  runner->answer("tracert", 0, fixture("tracert_windows.txt"));
  auto bytes = windows.getAdapterBytes();
  auto rtt = windows.liveRttMs("192.0.2.1");
  auto hops = windows.hopCount("2001:db8::1");
  loop.runUntilIdle();
  // The line end of the recorded "123 456\r\n" does not reach the number.
  EXPECT_EQ(bytes.get(), (AdapterTotals{123, 456}));
  EXPECT_EQ(rtt.get(), 13);
  EXPECT_EQ(hops.get(), 7);
  ASSERT_EQ(runner->calls().size(), 3u);
  // The script is one argument of its own, so its quotes and pipes are read by PowerShell and by
  // no shell in between.
  EXPECT_EQ(runner->calls()[0].arguments,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                      platform::WindowsProbeInputs::adapterScript()}));
  // Spelled out in full so that a change to the script is noticed here. It adds up the matching
  // adapters and prints "0 0" when there are none, which keeps the two-number form the parser
  // needs.
  EXPECT_EQ(std::string(platform::WindowsProbeInputs::adapterScript()),
            "$s=Get-NetAdapterStatistics|Where-Object{$_.Name -match \"OpenVPN|TAP|Wintun\"};"
            "if($s){$d=($s|Measure-Object -Property ReceivedBytes -Sum).Sum;$u=($s|Measure-Object "
            "-Property SentBytes -Sum).Sum;\"$d $u\"}else{\"0 0\"}");
  EXPECT_EQ(runner->calls()[1].program, "ping");
  EXPECT_EQ(runner->calls()[1].arguments,
            (std::vector<std::string>{"-n", "2", "-w", "1000", "192.0.2.1"}));
  EXPECT_EQ(runner->calls()[2].program, "tracert");
  EXPECT_EQ(runner->calls()[2].arguments,
            (std::vector<std::string>{"-d", "-h", "15", "-w", "1000", "2001:db8::1"}));
}

// All three probes start at virtual time 0 and have different limits: 3 seconds for the adapter
// bytes, 5 for the ping and 15 for the trace.
TEST_F(ProbeTest, ProbesThatDoNotEndInTimeGiveNeutralValuesAndLeaveTheProgram) {
  const FakeProcessRunner::Answer never{{}, {}, true, false};
  runner->script("powershell", {never});
  runner->script("ping", {never});
  runner->script("tracert", {never});
  auto bytes = windows.getAdapterBytes();
  auto rtt = windows.liveRttMs("192.0.2.1");
  auto hops = windows.hopCount("192.0.2.1");
  // Stops one millisecond short of the limit, so the two checks around the next step pin it to
  // exactly 3000 ms.
  loop.advance(milliseconds(2999));
  EXPECT_FALSE(bytes.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(bytes.get(), (AdapterTotals{0, 0}));
  EXPECT_TRUE(logs.contains("[NetStats] getAdapterBytes: "));
  // Time adds up from the start: 3000 + 1999 is 4999 ms, still one short of the ping limit of
  // 5000.
  loop.advance(milliseconds(1999));
  EXPECT_FALSE(rtt.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(rtt.get(), -1);
  // 5000 + 9999 is 14999 ms, one short of the trace limit of 15000.
  loop.advance(milliseconds(9999));
  EXPECT_FALSE(hops.isCompleted());
  loop.advance(milliseconds(1));
  EXPECT_EQ(hops.get(), std::nullopt);
  for (const auto& call : runner->calls()) {
    // The limit belongs to the waiting side. The runner is given no timeout, so giving up on the
    // answer does not end the program.
    EXPECT_EQ(call.timeout, std::nullopt) << call.program << " is not stopped";
  }
}

TEST_F(ProbeTest, ProgramsThatCannotStartGiveNeutralValues) {
  // The last flag makes the start fail, where the third one above kept the program from ending.
  // Here no time has to pass, so running the loop until idle is enough.
  const FakeProcessRunner::Answer fails{{}, {}, false, true};
  runner->script("powershell", {fails});
  runner->script("ping", {fails});
  runner->script("tracert", {fails});
  auto bytes = windows.getAdapterBytes();
  auto rtt = windows.liveRttMs("192.0.2.1");
  auto hops = windows.hopCount("192.0.2.1");
  loop.runUntilIdle();
  EXPECT_EQ(bytes.get(), (AdapterTotals{0, 0}));
  // The log line keeps the cause, which the neutral value 0 and 0 does not show.
  EXPECT_TRUE(logs.contains("[NetStats] getAdapterBytes: Cannot start powershell"));
  EXPECT_EQ(rtt.get(), -1);
  EXPECT_EQ(hops.get(), std::nullopt);
}

TEST_F(ProbeTest, AHostThatIsNotAnAddressLiteralStartsNoProcess) {
  for (const char* host : {"", "vpn.example.com", "192.0.2.1 & calc", "-t"}) {
    auto rtt = windows.liveRttMs(host);
    auto hops = windows.hopCount(host);
    loop.runUntilIdle();
    EXPECT_EQ(rtt.get(), -1) << host;
    EXPECT_EQ(hops.get(), std::nullopt) << host;
  }
  // Checked once after the loop: a single start for one of the four hosts would leave a call
  // behind.
  EXPECT_TRUE(runner->calls().empty());
}

TEST_F(ProbeTest, LinuxReadsTunnelInterfaceCountersAndRunsPingAndTracepath) {
  // The interface tree is a directory of the test's own, handed to the probe as its root, so the
  // counters of the real machine play no part.
  const auto root =
      std::filesystem::temp_directory_path() /
      ("qm-sysnet-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Clears what an interrupted run may have left, as a leftover interface directory would be added
  // to the totals.
  std::filesystem::remove_all(root);
  auto counters = [&](const std::string& name, const std::string& rx, const std::string& tx) {
    std::filesystem::create_directories(root / name / "statistics");
    std::ofstream(root / name / "statistics" / "rx_bytes") << rx;
    std::ofstream(root / name / "statistics" / "tx_bytes") << tx;
  };
  // The three tunnel interfaces are summed, with the unreadable "junk" counting as 0: 1000 + 5 + 7
  // is 1012 received and 200 + 6 + 0 is 206 sent. The large counters of eth0 would show at once if
  // it were included.
  counters("tun0", "1000\n", "200\n");
  counters("wintun1", "5\n", "6\n");
  counters("tap-openvpn", "7\n", "junk\n");
  counters("eth0", "999999\n", "999999\n");
  counters("lo", "1\n", "1\n");

  WindowsNetworkStats posix(std::make_shared<platform::PosixProbeInputs>(runner, root));
  auto bytes = posix.getAdapterBytes();
  runner->answer("ping", 0, fixture("ping_linux_replies.txt"));
  // tracepath fails to start, which makes the probe fall back to traceroute, whose second line
  // gives the hop count 2.
  runner->script("tracepath", {FakeProcessRunner::Answer{{}, {}, false, true}});
  runner->answer("traceroute", 0, " 1  192.0.2.1  0.3 ms\n 2  198.51.100.1  0.5 ms\n");
  auto rtt = posix.liveRttMs("192.0.2.1");
  auto hops = posix.hopCount("192.0.2.1");
  loop.runUntilIdle();
  EXPECT_EQ(bytes.get(), (AdapterTotals{1012, 206}));
  EXPECT_EQ(rtt.get(), 0);
  EXPECT_EQ(hops.get(), 2);
  // The adapter bytes come from files and start no process; the failed start of tracepath is still
  // recorded, which makes three calls.
  ASSERT_EQ(runner->calls().size(), 3u);
  EXPECT_EQ(runner->calls()[0].arguments,
            (std::vector<std::string>{"-n", "-c", "2", "-W", "1", "192.0.2.1"}));
  EXPECT_EQ(runner->calls()[1].program, "tracepath");
  EXPECT_EQ(runner->calls()[1].arguments,
            (std::vector<std::string>{"-n", "-m", "15", "192.0.2.1"}));
  EXPECT_EQ(runner->calls()[2].program, "traceroute");
  std::filesystem::remove_all(root);

  // The root was just removed, so the directory cannot be listed. That gives zero totals and a log
  // line, not a failed future.
  WindowsNetworkStats missing(std::make_shared<platform::PosixProbeInputs>(runner, root));
  auto none = missing.getAdapterBytes();
  loop.runUntilIdle();
  EXPECT_EQ(none.get(), (AdapterTotals{0, 0}));
  EXPECT_TRUE(logs.contains("[NetStats] getAdapterBytes: Cannot list network interfaces"));
}

TEST_F(ProbeTest, TheFacadeTurnsNoMeasurementIntoNoValue) {
  testing::FakeLink link;
  auto facade = std::make_shared<WindowsDesktopVpnService>(
      link.makeBridge(), std::make_shared<WindowsNetworkStats>(
                             std::make_shared<platform::WindowsProbeInputs>(runner)));
  // A ping without replies is measured as -1 below the facade; callers of the facade see no value,
  // so they cannot mistake -1 for a time.
  runner->answer("ping", 0, fixture("ping_windows_no_reply.txt"));
  runner->answer("powershell", 0, "10 20");
  auto rtt = facade->ping("192.0.2.1");
  auto traffic = facade->telemetry();
  // An empty host is no address literal, so this gives no value without an answer scripted for
  // tracert.
  auto hops = facade->hopCount("");
  loop.runUntilIdle();
  EXPECT_EQ(rtt.get(), std::nullopt);
  EXPECT_EQ(traffic.get(), (DesktopVpnTelemetry{10, 20}));
  EXPECT_EQ(hops.get(), std::nullopt);
  facade->dispose();
}

}  // namespace
}  // namespace quillmere::service
