// Registers, starts and removes a Windows service through advapi32, with exit codes that say what
// happened (0, or the Win32 error). The Wine test of the service link uses it to run the simulator
// as the service "QuillmereVPN".
//   wine_service_control install NAME COMMAND_LINE | start NAME | remove NAME
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Owns one service control manager or service handle and closes it at scope end. Copying is
// deleted because two owners would close the same handle twice; null, which a failed open gives,
// may be held and is not closed.
struct ServiceHandle {
  explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle != nullptr) ::CloseServiceHandle(handle);
  }
  SC_HANDLE handle;
};

// The length -1 makes the API count the terminating null, so "ab" needs 3 units and the last one
// is cut off below. When the conversion reports 0, a one-unit buffer is used and cut to an empty
// string.
std::wstring wide(const char* text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

// Asks before it sleeps, so a state already reached returns at once. Otherwise 200 rounds of 50 ms
// give about 10 seconds before ERROR_TIMEOUT; a failing query ends the wait with its own error.
DWORD waitForState(SC_HANDLE service, DWORD wanted) {
  for (int i = 0; i < 200; ++i) {
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service, &status)) return ::GetLastError();
    if (status.dwCurrentState == wanted) return 0;
    ::Sleep(50);
  }
  return ERROR_TIMEOUT;
}

DWORD install(SC_HANDLE manager, const std::wstring& name, const std::wstring& commandLine) {
  ServiceHandle service(::CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                         SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr,
                                         nullptr, nullptr, L"LocalSystem", nullptr));
  // The return value is computed before the destructor closes the handle, so the close cannot
  // disturb the error code. An existing service of that name is such an error.
  return service.handle != nullptr ? 0 : ::GetLastError();
}

DWORD start(SC_HANDLE manager, const std::wstring& name) {
  // Wine's service manager can take a moment to know a service just created.
  SC_HANDLE opened = nullptr;
  for (int i = 0; i < 200 && opened == nullptr; ++i) {
    opened = ::OpenServiceW(manager, name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
    // Only "does not exist" is worth another try; any other error, such as denied access, ends the
    // loop and is reported below.
    if (opened == nullptr && ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) break;
    if (opened == nullptr) ::Sleep(50);
  }
  ServiceHandle service(opened);
  if (service.handle == nullptr) return ::GetLastError();
  if (!::StartServiceW(service.handle, 0, nullptr)) return ::GetLastError();
  return waitForState(service.handle, SERVICE_RUNNING);
}

// Succeeds when the service is already gone, so a cleanup can be repeated. A running service is
// stopped first, because Windows only marks it for deletion while it still runs.
DWORD remove(SC_HANDLE manager, const std::wstring& name) {
  ServiceHandle service(
      ::OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service.handle == nullptr) {
    const DWORD error = ::GetLastError();
    return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
  }
  SERVICE_STATUS status{};
  // A service that is not running refuses the stop control. That is no error here: the wait is
  // skipped and the deletion goes ahead.
  if (::ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) {
    waitForState(service.handle, SERVICE_STOPPED);
  }
  return ::DeleteService(service.handle) ? 0 : ::GetLastError();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: wine_service_control install NAME COMMAND_LINE | start NAME | remove NAME\n");
    return 2;
  }
  const std::string verb = argv[1];
  const std::wstring name = wide(argv[2]);
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.handle == nullptr) return static_cast<int>(::GetLastError());
  // Stays in place for an unknown verb, or for an install without exactly one command line, so
  // both end as an error.
  DWORD result = ERROR_INVALID_PARAMETER;
  if (verb == "install" && argc == 4) result = install(manager.handle, name, wide(argv[3]));
  if (verb == "start") result = start(manager.handle, name);
  if (verb == "remove") result = remove(manager.handle, name);
  if (result != 0) std::fprintf(stderr, "%s %s: error %lu\n", argv[1], argv[2], result);
  return static_cast<int>(result);
}
