// The Windows adapters against the simulator registered and started as the Windows service
// "QuillmereVPN" (see wine_service_test.sh, which registers it and runs this program under Wine).
// Arguments: --simulator PATH (the simulator program) --record PATH (its record file).
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "core/async/steady_event_loop.h"
#include "core/log/debug_log.h"
#include "core/text/text.h"
#include "platform/service_link_platform.h"
#include "platform/win32_codes.h"
#include "platform/windows/win32_handles.h"
#include "platform/windows/win32_named_pipe_api.h"
#include "platform/windows/win32_service_control.h"
#include "service/desktop_vpn_service_provider.h"
#include "service/pipe_client.h"
#include "service/service_identity.h"
#include "service/service_protocol.h"
#include "service/vpn_service_bridge.h"

namespace {

// Runs the real Windows pipe and service-control adapters in one process against a separately
// started service, and checks how the link identifies it. Both paths are filled in by main before
// the tests start; one is read back to see which commands arrived, the other launches a second
// copy of the program. Each test drives its own event loop until a future completes or a condition
// holds. The tests depend on order: the first reads the record from its beginning, the fourth
// stops the service, and the last needs it stopped.
std::string simulatorPath;
std::string recordPath;

}  // namespace

namespace quillmere::integration {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace win32 = platform::win32;

// Gives an empty string when there is no error, so comparing the result with an expected failure
// text also fails if the operation succeeded.
std::string failureOf(const std::exception_ptr& error) {
  return error ? describeException(error) : std::string();
}

// Keeps what follows the second field of each "recv " line. For `recv 1 {"cmd":"STATUS"}` the
// search from index 5 finds the space at 6, and the text from 7 on is kept. A record that can't be
// opened gives an empty list.
std::vector<std::string> received() {
  std::vector<std::string> lines;
  std::ifstream in(recordPath);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind("recv ", 0) == 0) lines.push_back(l.substr(l.find(' ', 5) + 1));
  }
  return lines;
}

// Returns 0 if the service can't be opened or queried; no real state has that value, since
// SERVICE_STOPPED is 1. A failed manager open also ends here, because OpenServiceW then fails too.
DWORD serviceState() {
  platform::windows::UniqueServiceHandle manager(
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  platform::windows::UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), L"QuillmereVPN", SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  if (!service || !::QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState;
}

// True means only that the stop request was accepted. The service may still be stopping, so
// callers must poll serviceState().
bool stopService() {
  platform::windows::UniqueServiceHandle manager(
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  platform::windows::UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), L"QuillmereVPN", SERVICE_STOP | SERVICE_QUERY_STATUS));
  SERVICE_STATUS status{};
  return service && ::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
}

// One connection of the real kernel32 adapter, proved with the real advapi32 adapter.
bool proveOnce() {
  platform::Win32NamedPipeApi pipes;
  platform::Win32ServiceControl services;
  // The identification level takes effect only together with the SQOS flag; it lets the pipe's
  // server learn who the client is but not act as it.
  const platform::PipeHandle handle = pipes.createFile(
      service::kPipeName, win32::kGenericRead | win32::kGenericWrite, 0, win32::kOpenExisting,
      win32::kFileAttributeNormal | win32::kSecuritySqosPresent | win32::kSecurityIdentification);
  if (handle == platform::kInvalidPipeHandle) return false;
  const bool proved = service::isRegisteredServicePipe(pipes, services, handle);
  pipes.closeHandle(handle);
  return proved;
}

struct WineServiceTest : ::testing::Test {
  async::SteadyEventLoop loop;
  log::CapturingSink logs;

  template <class T>
  bool wait(const async::Future<T>& future) {
    // Completion includes failure, so true only means the future is settled; callers check
    // hasError() next. False means 30 seconds passed.
    return loop.runUntil([&] { return future.isCompleted(); }, seconds(30));
  }
};

// The tests run in this order: the last ones stop the service.
TEST_F(WineServiceTest, TheRegisteredServiceIsProvedGreetedAndAnswersStatus) {
  ASSERT_EQ(serviceState(), static_cast<DWORD>(SERVICE_RUNNING));
  // This connection is opened and closed without writing a command, so HELLO is still expected as
  // the first recorded line below.
  EXPECT_TRUE(proveOnce());

  auto facade = service::createDesktopVpnService(platform::createServiceLinkPlatform());
  auto available = facade->isAvailable();
  ASSERT_TRUE(wait(available));
  ASSERT_FALSE(available.hasError()) << failureOf(available.error());
  auto status = facade->status();
  ASSERT_TRUE(wait(status));
  ASSERT_FALSE(status.hasError()) << failureOf(status.error());
  ASSERT_TRUE(status.get());
  EXPECT_EQ(status.get()->state, service::DesktopVpnTunnelState::disconnected);
  facade->dispose();

  const auto lines = received();
  // The record is read from its start, so these must be the first commands it holds. A third is
  // required, but its content is left open.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"cmd":"HELLO","protocol_version":2})");
  EXPECT_EQ(lines[1], R"({"cmd":"STATUS"})");
}

TEST_F(WineServiceTest, ConnectAndDisconnectMakeARoundTrip) {
  auto facade = service::createDesktopVpnService(platform::createServiceLinkPlatform());
  // Stays empty until a connected event arrives. An event without an epoch stores "", so the wait
  // ends at once and the pattern check fails, instead of a timeout.
  std::optional<std::string> epoch;
  // Listening starts before connect() so that the event can't be missed.
  async::Subscription events = facade->events().listen([&](const service::DesktopVpnEventPtr& e) {
    if (auto c = dynamic_cast<const service::DesktopVpnConnected*>(e.get())) {
      epoch = c->sessionEpoch.value_or("");
    }
  });
  auto available = facade->isAvailable();
  ASSERT_TRUE(wait(available));
  ASSERT_FALSE(available.hasError()) << failureOf(available.error());
  auto sent = facade->connect({"42", "DE", true, false, false});
  ASSERT_TRUE(wait(sent));
  ASSERT_FALSE(sent.hasError()) << failureOf(sent.error());
  // The connect future settling is not taken as proof of a tunnel; the event is awaited
  // separately.
  ASSERT_TRUE(loop.runUntil([&] { return epoch.has_value(); }, seconds(30)));
  EXPECT_TRUE(std::regex_match(*epoch, std::regex("[0-9a-f]{32}")));
  auto down = facade->disconnect();
  ASSERT_TRUE(wait(down));
  EXPECT_FALSE(down.hasError()) << failureOf(down.error());
  facade->dispose();
}

TEST_F(WineServiceTest, AMissingPipeIsError2) {
  platform::Win32NamedPipeApi pipes;
  EXPECT_EQ(pipes.createFile(u"\\\\.\\pipe\\QuillmereVPN.absent",
                             win32::kGenericRead | win32::kGenericWrite, 0, win32::kOpenExisting,
                             win32::kFileAttributeNormal),
            platform::kInvalidPipeHandle);
  // Read straight after the failed open, since a later Win32 call could overwrite the error.
  EXPECT_EQ(pipes.lastError(), win32::kErrorFileNotFound);
}

TEST_F(WineServiceTest, TheServiceEndingEndsTheLinkWithOnePipeClosed) {
  auto platform = platform::createServiceLinkPlatform();
  auto pipe = std::make_shared<service::PipeClient>(platform.pipes, platform.services);
  auto bridge = std::make_shared<service::VpnServiceBridge>(pipe, platform.services);
  std::vector<std::string> reasons;
  async::Subscription events = pipe->events().listen([&](const json::Json& e) {
    if (e.value("event", "") == "DISCONNECTED") reasons.push_back(e.value("reason", ""));
  });
  auto ok = bridge->ensureConnected();
  ASSERT_TRUE(wait(ok));
  ASSERT_FALSE(ok.hasError()) << failureOf(ok.error());

  ASSERT_TRUE(stopService());
  ASSERT_TRUE(loop.runUntil([&] { return !pipe->isConnected(); }, seconds(30)));
  // Keeps the loop running after the link is down, so a second DISCONNECTED event would land in
  // `reasons` and break the comparison with exactly one.
  loop.runFor(milliseconds(200));
  EXPECT_EQ(reasons, (std::vector<std::string>{"pipe_closed"}));
  EXPECT_EQ(pipe->handle(), platform::kInvalidPipeHandle);
  ASSERT_TRUE(loop.runUntil([] { return serviceState() == SERVICE_STOPPED; }, seconds(30)));

  // The bridge fails at its service query, while pipe->connect() below skips that step and gets as
  // far as opening the pipe.
  auto refused = bridge->ensureConnected();
  ASSERT_TRUE(wait(refused));
  EXPECT_EQ(failureOf(refused.error()), "serviceQuery") << "a stopped service is not asked";
  auto missing = pipe->connect();
  ASSERT_TRUE(wait(missing));
  EXPECT_EQ(failureOf(missing.error()), "pipeOpen, Win32 2") << "its pipe is gone";
  bridge->dispose();
}

TEST_F(WineServiceTest, TheSameProgramAsAPlainProcessIsNotTheService) {
  // If the service were still running, the pipe opened below could be its own, and the proof would
  // rightly succeed.
  ASSERT_EQ(serviceState(), static_cast<DWORD>(SERVICE_STOPPED));
  // The quotes keep a path with spaces as one program name. CreateProcessW may modify this buffer,
  // so it must be writable.
  std::wstring line = L"\"" + std::wstring(simulatorPath.begin(), simulatorPath.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &info));
  platform::windows::UniqueHandle process(info.hProcess);
  platform::windows::UniqueHandle thread(info.hThread);

  // Wait until the plain process serves the pipe, then prove it.
  platform::Win32NamedPipeApi pipes;
  platform::Win32ServiceControl services;
  platform::PipeHandle handle = platform::kInvalidPipeHandle;
  // Each turn retries the open, and the first success leaves its handle in `handle` for the proof.
  ASSERT_TRUE(loop.runUntil(
      [&] {
        handle = pipes.createFile(service::kPipeName, win32::kGenericRead | win32::kGenericWrite, 0,
                                  win32::kOpenExisting, win32::kFileAttributeNormal);
        return handle != platform::kInvalidPipeHandle;
      },
      seconds(30)));
  EXPECT_FALSE(service::isRegisteredServicePipe(pipes, services, handle));
  pipes.closeHandle(handle);

  auto pipe =
      std::make_shared<service::PipeClient>(std::make_shared<platform::Win32NamedPipeApi>(),
                                            std::make_shared<platform::Win32ServiceControl>());
  auto connected = pipe->connect();
  ASSERT_TRUE(wait(connected));
  // The pipe opens this time, so the failure comes from the identity step rather than "pipeOpen".
  EXPECT_EQ(failureOf(connected.error()), "serviceIdentity");
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 10000);
}

}  // namespace
}  // namespace quillmere::integration

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Stopping at i + 1 < argc guarantees that an option has a value; the inner ++i then steps over
  // it. `arg` is a copy, so the second test still compares the option itself.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--simulator") simulatorPath = argv[++i];
    if (arg == "--record") recordPath = argv[++i];
  }
  return RUN_ALL_TESTS();
}
