// The Windows probes and the balloon through the real Windows process runner, under Wine, against
// the stand-ins for PowerShell and tracert that the test prefix holds (probe_standin.cpp). The
// stand-in's output is picked through the variable QM_STANDIN_VARIANT, which the runner's children
// inherit; each start is logged to QM_STANDIN_LOG with its command line.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/async/steady_event_loop.h"
#include "core/async/virtual_event_loop.h"
#include "core/errors.h"
#include "core/log/debug_log.h"
#include "core/text/text.h"
#include "platform/notifier.h"
#include "platform/program_probe_inputs.h"
#include "platform/windows/win32_process_runner.h"
#include "service/network_stats.h"

namespace quillmere::integration {
namespace {

using std::chrono::seconds;

std::wstring wide(const std::string& utf8) {
  const std::u16string units = text::toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(const std::wstring& w) {
  return text::fromUtf16(std::u16string(w.begin(), w.end()));
}

// One start of a stand-in: its name, process id and arguments (the command line split back).
struct Start {
  std::string name;
  DWORD pid = 0;
  std::vector<std::string> arguments;
};

struct ProbeProgramsTest : ::testing::Test {
  std::wstring logFile;

  void SetUp() override {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
    logFile =
        std::wstring(folder) + L"qm-standin-" + std::to_wstring(::GetCurrentProcessId()) + L".log";
    ::DeleteFileW(logFile.c_str());
    ::SetEnvironmentVariableW(L"QM_STANDIN_LOG", logFile.c_str());
    variant(L"");
  }
  void TearDown() override {
    // The stand-ins left running on purpose end here.
    for (const Start& start : starts()) {
      HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, start.pid);
      if (process == nullptr) continue;
      if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) ::TerminateProcess(process, 1);
      ::CloseHandle(process);
    }
    ::DeleteFileW(logFile.c_str());
  }

  static void variant(const std::wstring& name) {
    ::SetEnvironmentVariableW(L"QM_STANDIN_VARIANT", name.empty() ? nullptr : name.c_str());
  }

  std::vector<Start> starts() const {
    std::vector<Start> out;
    std::ifstream in{std::filesystem::path(logFile)};
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t first = line.find(' ');
      const std::size_t second = line.find(' ', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      Start start{line.substr(0, first),
                  static_cast<DWORD>(std::stoul(line.substr(first + 1, second - first - 1))),
                  {}};
      int count = 0;
      wchar_t** split = ::CommandLineToArgvW(wide(line.substr(second + 1)).c_str(), &count);
      for (int i = 1; split != nullptr && i < count; ++i)
        start.arguments.push_back(narrow(split[i]));
      ::LocalFree(split);
      out.push_back(std::move(start));
    }
    return out;
  }

  // Waits, in real time, until `count` stand-ins have started (they log before their output).
  bool startedAtLeast(std::size_t count, async::EventLoop& loop) const {
    for (int tick = 0; tick < 1500; ++tick) {
      if (starts().size() >= count) return true;
      if (auto* steady = dynamic_cast<async::SteadyEventLoop*>(&loop)) {
        steady->runUntil([] { return false; }, std::chrono::milliseconds(20));
      } else {
        ::Sleep(20);
      }
    }
    return false;
  }
};

struct RealTime : ProbeProgramsTest {
  async::SteadyEventLoop loop;
  std::shared_ptr<platform::Win32ProcessRunner> runner =
      std::make_shared<platform::Win32ProcessRunner>();
  service::WindowsNetworkStats stats{std::make_shared<platform::WindowsProbeInputs>(runner)};

  template <class T>
  T await(async::Future<T> future) {
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }, seconds(60)));
    return future.get();
  }
};

TEST_F(RealTime, AdapterTotalsAreReadFromTheScriptsOutput) {
  const platform::AdapterTotals first = await(stats.getAdapterBytes());
  EXPECT_GT(first.downBytes, 1843200);
  EXPECT_GT(first.upBytes, 524288);
  ::Sleep(50);
  const platform::AdapterTotals later = await(stats.getAdapterBytes());
  EXPECT_GT(later.downBytes, first.downBytes);
  EXPECT_GT(later.upBytes, first.upBytes);

  // No tunnel adapter; a locale's decimal comma is not an integer and counts as 0.
  for (const wchar_t* name : {L"none", L"comma"}) {
    variant(name);
    EXPECT_EQ(await(stats.getAdapterBytes()), (platform::AdapterTotals{0, 0})) << narrow(name);
  }

  // The script reached PowerShell as one argument, quotes and all.
  const std::vector<Start> all = starts();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].name, "powershell");
  EXPECT_EQ(all[0].arguments,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                      platform::WindowsProbeInputs::adapterScript()}));
}

TEST_F(RealTime, HopCountsAreReadFromTheTracesHopLines) {
  struct Case {
    const wchar_t* variant;
    std::optional<int> hops;
  };
  // Seven hops with one timed out; a translated heading (the hop lines count, not the words);
  // every probe timed out (fifteen numbered lines).
  const Case cases[] = {{L"", 7}, {L"localized", 2}, {L"unreachable", 15}};
  for (const Case& c : cases) {
    variant(c.variant);
    EXPECT_EQ(await(stats.hopCount("127.0.0.1")), c.hops) << narrow(c.variant);
  }
  const std::vector<Start> all = starts();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].name, "tracert");
  EXPECT_EQ(all[0].arguments,
            (std::vector<std::string>{"-d", "-h", "15", "-w", "1000", "127.0.0.1"}));
  // An address that is not a literal starts nothing.
  EXPECT_EQ(await(stats.hopCount("host; calc")), std::nullopt);
  EXPECT_EQ(starts().size(), all.size());
}

TEST_F(RealTime, TheBalloonStartsPowerShellDetachedWithItsScript) {
  platform::PowerShellBalloonNotifier notifier(runner);
  notifier.notify("Connection lost", "Berlin \"DE\" dropped");
  ASSERT_TRUE(startedAtLeast(1, loop));
  const std::vector<Start> all = starts();
  EXPECT_EQ(all[0].name, "powershell");
  EXPECT_EQ(all[0].arguments,
            (std::vector<std::string>{
                "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                platform::balloonScript("Connection lost", "Berlin \"DE\" dropped")}));
}

// The time limits, in virtual time: the stand-in never ends.
struct VirtualTime : ProbeProgramsTest {
  async::VirtualEventLoop loop;
  log::CapturingSink logs;
  std::shared_ptr<platform::Win32ProcessRunner> runner =
      std::make_shared<platform::Win32ProcessRunner>();
  service::WindowsNetworkStats stats{std::make_shared<platform::WindowsProbeInputs>(runner)};

  static bool running(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return false;
    const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return alive;
  }
};

TEST_F(VirtualTime, AProbeThatOutlastsItsLimitGivesANeutralValueAndIsLeftRunning) {
  variant(L"hang");
  auto hops = stats.hopCount("127.0.0.1");
  auto bytes = stats.getAdapterBytes();
  ASSERT_TRUE(startedAtLeast(2, loop));
  loop.advance(seconds(3));
  ASSERT_TRUE(bytes.isCompleted());
  EXPECT_EQ(bytes.get(), (platform::AdapterTotals{0, 0}));
  EXPECT_TRUE(logs.contains("[NetStats] getAdapterBytes: "))
      << ::testing::PrintToString(logs.lines());
  EXPECT_FALSE(hops.isCompleted());
  loop.advance(seconds(12));
  ASSERT_TRUE(hops.isCompleted());
  EXPECT_EQ(hops.get(), std::nullopt);
  for (const Start& start : starts())
    EXPECT_TRUE(running(start.pid)) << start.name << " was stopped";
}

TEST_F(VirtualTime, TheRunnersOwnTimeOutEndsTheProgram) {
  variant(L"hang");
  auto run = runner->run("tracert", {"-d", "127.0.0.1"}, seconds(2));
  ASSERT_TRUE(startedAtLeast(1, loop));
  loop.advance(std::chrono::milliseconds(1990));
  EXPECT_FALSE(run.isCompleted());
  loop.advance(std::chrono::milliseconds(10));
  ASSERT_TRUE(run.isCompleted());
  EXPECT_THROW(run.get(), TimeoutError);
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, starts()[0].pid);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(::WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the program still runs";
  ::CloseHandle(process);
}

}  // namespace
}  // namespace quillmere::integration
