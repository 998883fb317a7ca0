// The simulator's transport on Windows: overlapped named-pipe instances polled from one loop, as a
// plain process or as a Windows service under the service control manager.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <string>

#include "core/text/text.h"
#include "simulator.h"

namespace quillmere::simulator {

namespace {

// Set on the console handler's or service control handler's thread and read by serveLoop at the
// top of each pass, hence atomic.
std::atomic<bool> stopRequested{false};

// The steady clock keeps due times and delays right when the wall clock is changed.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// wchar_t is 16 bits on Windows, so each UTF-16 unit maps to one element and surrogate pairs
// survive the copy.
std::wstring wide(const std::string& utf8) {
  const std::u16string units = text::toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// Owns one pipe handle and its connect event. Windows keeps a pointer to `overlapped` while a
// connect is pending, so a waiting instance must stay at one address; copying is barred because
// two owners would close the same handles.
struct Instance {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  int connection = 0;  // 0 while waiting for a client
  bool readShut = false;

  Instance() = default;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance() {
    if (pipe != INVALID_HANDLE_VALUE) {
      ::DisconnectNamedPipe(pipe);
      ::CloseHandle(pipe);
    }
    if (event != nullptr) ::CloseHandle(event);
  }
};

// A new instance waiting for its client; false when the pipe cannot be created.
bool listen(const std::wstring& name, Instance& instance, bool* connectedAlready) {
  // Byte mode has no message boundaries, so the simulator splits commands at newlines itself.
  // Unlimited instances let the next one be created while earlier clients are still connected.
  instance.pipe = ::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
  if (instance.pipe == INVALID_HANDLE_VALUE) return false;
  instance.event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  instance.overlapped.hEvent = instance.event;
  *connectedAlready = false;
  if (!::ConnectNamedPipe(instance.pipe, &instance.overlapped)) {
    const DWORD error = ::GetLastError();
    // The client got in between the create and the connect call. The event is not signalled in
    // this case, so the caller must be told through the flag or it would wait for nothing.
    if (error == ERROR_PIPE_CONNECTED) {
      *connectedAlready = true;
    } else if (error != ERROR_IO_PENDING) {
      return false;
    }
  }
  return true;
}

// One overlapped transfer, waited for.
bool transfer(Instance& instance, bool write, void* buffer, DWORD length, DWORD* done) {
  // Each transfer has its own OVERLAPPED and event, apart from the connect's. Both may live on the
  // stack because the wait below does not return before the transfer has finished with them.
  OVERLAPPED overlapped{};
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  overlapped.hEvent = event;
  BOOL ok = write ? ::WriteFile(instance.pipe, buffer, length, nullptr, &overlapped)
                  : ::ReadFile(instance.pipe, buffer, length, nullptr, &overlapped);
  if (!ok && ::GetLastError() != ERROR_IO_PENDING) {
    ::CloseHandle(event);
    return false;
  }
  ok = ::GetOverlappedResult(instance.pipe, &overlapped, done, TRUE);
  ::CloseHandle(event);
  return ok != 0;
}

int serveLoop(const Options& options) {
  const std::wstring name = wide(options.pipe);
  Recorder recorder(options.record);
  Simulator simulator(options, recorder);
  // Starts the simulator's clock before any client arrives, so exitAfterS counts from here.
  simulator.tick(nowMs());

  std::list<Instance> clients;
  auto waiting = std::make_unique<Instance>();
  bool connectedAlready = false;
  if (!listen(name, *waiting, &connectedAlready)) {
    std::fprintf(stderr, "service_simulator: cannot create %s\n", options.pipe.c_str());
    return 2;
  }
  // Written once the pipe exists, so whoever watches the record can connect on seeing this line.
  recorder.line("listening " + std::to_string(::GetCurrentProcessId()));

  while (!stopRequested && !simulator.shouldExit(nowMs())) {
    DWORD timeout = 10;
    // Connected pipes are polled, not waited on, so the wait is capped at 10 ms: an output due in
    // 4 ms gives 4, one due in 200 ms gives 10, an overdue one gives 0.
    if (auto next = simulator.nextDue()) {
      timeout = static_cast<DWORD>(std::clamp<std::int64_t>(*next - nowMs(), 0, 10));
    }
    if (connectedAlready || ::WaitForSingleObject(waiting->event, timeout) == WAIT_OBJECT_0) {
      waiting->connection = simulator.accept(nowMs());
      clients.splice(clients.end(), std::list<Instance>());
      clients.emplace_back();
      Instance& moved = clients.back();
      // The swap leaves `waiting` with an invalid pipe and a null event, so replacing it below
      // does not close the handles the client now uses.
      std::swap(moved.pipe, waiting->pipe);
      std::swap(moved.event, waiting->event);
      moved.connection = waiting->connection;
      waiting = std::make_unique<Instance>();
      if (!listen(name, *waiting, &connectedAlready)) connectedAlready = false;
    }
    for (auto it = clients.begin(); it != clients.end();) {
      bool gone = false;
      if (!it->readShut) {
        DWORD available = 0;
        if (!::PeekNamedPipe(it->pipe, nullptr, 0, nullptr, &available, nullptr)) {
          gone = true;
        } else if (available > 0) {
          // Sized to what the peek found, up to 65536 bytes, so the read has its data ready and
          // does not hold up the other clients.
          std::string buffer(std::min<DWORD>(available, 65536), '\0');
          DWORD read = 0;
          if (transfer(*it, false, buffer.data(), static_cast<DWORD>(buffer.size()), &read) &&
              read > 0) {
            buffer.resize(read);
            simulator.receive(it->connection, buffer, nowMs());
          } else {
            gone = true;
          }
        }
      }
      if (gone) {
        simulator.closed(it->connection);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    // Runs after the reads and before the writes, so events from steps that are due now leave in
    // this same pass.
    simulator.tick(nowMs());
    for (auto it = clients.begin(); it != clients.end();) {
      bool close = false;
      for (Output& output : simulator.due(it->connection, nowMs())) {
        if (!output.bytes.empty()) {
          DWORD written = 0;
          transfer(*it, true, output.bytes.data(), static_cast<DWORD>(output.bytes.size()),
                   &written);
        }
        if (output.shutdownRead) it->readShut = true;  // reads stop; writes still succeed here
        if (output.close) close = true;
      }
      // The flush waits until the client has read everything written; without it the disconnect in
      // the destructor would discard unread bytes.
      if (close) {
        ::FlushFileBuffers(it->pipe);
        simulator.closed(it->connection);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Clients still connected at the end also get their "closed" line with the byte count.
  for (auto& client : clients)
    simulator.closed(client.connection);
  return 0;
}

// ---- Windows service ----------------------------------------------------------------------

const Options* serviceOptions = nullptr;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

void report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stop is accepted in the running state only, so no stop request arrives while the service is
  // already ending.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWin32ExitCode = exitCode;
  ::SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
  if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
    // Reported before the flag is set; the other way round, serviceEntry could report STOPPED
    // first and this late report would follow it.
    report(SERVICE_STOP_PENDING);
    stopRequested = true;
    return NO_ERROR;
  }
  return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceEntry(DWORD, LPWSTR*) {
  statusHandle = ::RegisterServiceCtrlHandlerExW(L"QuillmereVPN", control, nullptr);
  if (statusHandle == nullptr) return;
  report(SERVICE_RUNNING);
  const int code = serveLoop(*serviceOptions);
  report(SERVICE_STOPPED, code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
}

// TRUE marks the event as handled, so on Ctrl+C the default handler does not end the process and
// serveLoop can finish its pass and record the closes.
BOOL WINAPI onConsoleControl(DWORD) {
  stopRequested = true;
  return TRUE;
}

}  // namespace

int serve(const Options& options) {
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  return serveLoop(options);
}

// The dispatcher call blocks until the service has stopped, so the pointer to the caller's options
// stays valid for serviceEntry. A process not started by the service manager gets the dispatcher's
// error code back as the result.
int serviceMain(const Options& options) {
  serviceOptions = &options;
  wchar_t name[] = L"QuillmereVPN";
  SERVICE_TABLE_ENTRYW table[] = {{name, serviceEntry}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace quillmere::simulator
