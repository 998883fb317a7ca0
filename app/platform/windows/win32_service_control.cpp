/*
 * Answers service questions in two ways. The handle-based methods forward to the Windows service
 * API and keep the latest failure's code for lastError(); handles they open belong to the caller,
 * who returns each through closeServiceHandle. queryRunning uses no handles: it runs sc.exe
 * through the process runner and looks for the state in its output, so its failures arrive in the
 * future and not in lastError().
 */
#include "platform/windows/win32_service_control.h"

#include <cstddef>
#include <string>

#include "core/errors.h"
#include "core/text/text.h"
#include "platform/windows/win32_handles.h"

namespace quillmere::platform {

namespace {

// The program ends after this long; the caller bounds its wait the same way.
constexpr std::chrono::seconds kServiceQueryTimeout{3};

// The record of the port is the one QueryServiceConfigW writes.
static_assert(sizeof(QueryServiceConfigRecord) == sizeof(QUERY_SERVICE_CONFIGW));
// queryServiceConfig casts the port's record straight to the Windows one, so a shifted field would
// be read as the wrong pointer.
static_assert(offsetof(QueryServiceConfigRecord, serviceStartName) ==
              offsetof(QUERY_SERVICE_CONFIGW, lpServiceStartName));
static_assert(sizeof(ServiceStatusProcess) == sizeof(SERVICE_STATUS_PROCESS));

SC_HANDLE toHandle(ScHandle handle) {
  return reinterpret_cast<SC_HANDLE>(handle);
}
ScHandle fromHandle(SC_HANDLE handle) {
  return reinterpret_cast<ScHandle>(handle);
}
std::wstring wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

}  // namespace

// Call it straight after the failed function, while the thread's error code is still that
// function's.
bool Win32ServiceControl::fail() {
  lastError_ = ::GetLastError();
  return false;
}

namespace {

// Both parameters are taken by value because the coroutine outlives its caller's frame: it
// suspends at co_await, and its own copies keep the runner and the name alive until the program
// ends.
async::Future<bool> runServiceQuery(std::shared_ptr<ProcessRunner> processes, std::string name) {
  // A full path makes the runner use exactly this file, without a folder search.
  const std::string program = "C:\\Windows\\System32\\sc.exe";
  const std::vector<std::string> arguments{"query", std::move(name)};
  const ProcessResult result = co_await processes->run(program, arguments, kServiceQueryTimeout);
  // sc.exe prints the state as a word, so a service shown as STOPPED or START_PENDING gives false.
  co_return result.standardOutput.find("RUNNING") != std::string::npos;
}

}  // namespace

async::Future<bool> Win32ServiceControl::queryRunning(const std::u16string& serviceName) {
  // Without a runner the query cannot be made, and the caller gets a failed future instead of a
  // false "not running".
  if (!processes_) {
    return async::Future<bool>::failure(StateError("No program runner for the service query"));
  }
  return runServiceQuery(processes_, text::fromUtf16(serviceName));
}

ScHandle Win32ServiceControl::openSCManager(std::uint32_t desiredAccess) {
  SC_HANDLE handle = ::OpenSCManagerW(nullptr, nullptr, desiredAccess);
  // The null handle converts to 0, which is how the port tells the caller to look at lastError().
  if (handle == nullptr) fail();
  return fromHandle(handle);
}

ScHandle Win32ServiceControl::openService(ScHandle manager, const std::u16string& serviceName,
                                          std::uint32_t desiredAccess) {
  SC_HANDLE handle = ::OpenServiceW(toHandle(manager), wide(serviceName).c_str(), desiredAccess);
  if (handle == nullptr) fail();
  return fromHandle(handle);
}

bool Win32ServiceControl::queryServiceStatusEx(ScHandle service, std::uint32_t infoLevel,
                                               std::uint8_t* buffer, std::uint32_t bufferSize,
                                               std::uint32_t* bytesNeeded) {
  DWORD needed = 0;
  const BOOL ok = ::QueryServiceStatusEx(toHandle(service), static_cast<SC_STATUS_TYPE>(infoLevel),
                                         buffer, bufferSize, &needed);
  *bytesNeeded = needed;
  return ok ? true : fail();
}

bool Win32ServiceControl::queryServiceConfig(ScHandle service, QueryServiceConfigRecord* buffer,
                                             std::uint32_t bufferSize, std::uint32_t* bytesNeeded) {
  // The size is handed over on failure too, because callers depend on it: a first call with a null
  // buffer and size 0 fails with code 122 and gives the size to allocate for the second. The
  // record's texts lie in that buffer, so it must outlive their use.
  DWORD needed = 0;
  const BOOL ok = ::QueryServiceConfigW(
      toHandle(service), reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer), bufferSize, &needed);
  *bytesNeeded = needed;
  return ok ? true : fail();
}

bool Win32ServiceControl::closeServiceHandle(ScHandle handle) {
  return ::CloseServiceHandle(toHandle(handle)) ? true : fail();
}

}  // namespace quillmere::platform
