// In-memory ServiceControl for tests: the registered service's facts, with fault injection, and a
// count of the handles left open.
#pragma once

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/errors.h"
#include "platform/service_control.h"
#include "platform/win32_codes.h"

namespace quillmere::platform {

// Imitates the service control manager with plain fields that a test sets before the call. Opening
// the manager or a service hands out a number from one counter and stores it in a shared set; the
// query and close calls look the handle up there. A failing call stores its code for lastError and
// returns zero or false. queryRunning stands apart from the handles and answers from its own three
// switches.
class FakeServiceControl final : public ServiceControl {
 public:
  // The running check.
  bool running = true;
  bool queryFails = false;  // the check fails
  bool queryNever = false;  // the check never answers
  // The service control manager's view.
  bool managerFails = false;
  bool serviceMissing = false;
  bool statusFails = false;
  std::uint32_t currentState = win32::kServiceRunning;
  std::uint32_t processId = 4242;
  std::u16string account = u"LocalSystem";
  std::optional<std::uint32_t> reportedConfigSize;  // the size the first config query reports
  bool configFails = false;                         // the second config query fails

  int queryRunningCalls = 0;
  int configQueries = 0;
  std::u16string lastServiceName;

  async::Future<bool> queryRunning(const std::u16string& serviceName) override {
    ++queryRunningCalls;
    lastServiceName = serviceName;
    // Takes precedence over queryFails. The completer behind this future is never completed here,
    // so the caller's own time-out has to end the wait.
    if (queryNever) return never_.future();
    if (queryFails) return async::Future<bool>::failure(StateError("query failed"));
    return async::Future<bool>::value(running);
  }

  ScHandle openSCManager(std::uint32_t) override {
    if (managerFails) return fail(win32::kErrorAccessDenied);
    return track(next_++);
  }

  ScHandle openService(ScHandle manager, const std::u16string& serviceName,
                       std::uint32_t) override {
    lastServiceName = serviceName;
    // The manager handle is checked before the name, so a closed manager gives the invalid-handle
    // code even when the service is missing too.
    if (open_.count(manager) == 0) return fail(win32::kErrorInvalidHandle);
    if (serviceMissing || serviceName != u"QuillmereVPN") {
      return fail(win32::kErrorServiceDoesNotExist);
    }
    return track(next_++);
  }

  bool queryServiceStatusEx(ScHandle service, std::uint32_t infoLevel, std::uint8_t* buffer,
                            std::uint32_t bufferSize, std::uint32_t* bytesNeeded) override {
    // fail returns 0, so comparing it with 0 turns the failure into false. This exit leaves
    // bytesNeeded untouched.
    if (open_.count(service) == 0 || statusFails) return fail(win32::kErrorAccessDenied) != 0;
    *bytesNeeded = sizeof(ServiceStatusProcess);
    if (infoLevel != win32::kScStatusProcessInfo || bufferSize < sizeof(ServiceStatusProcess)) {
      return fail(win32::kErrorInsufficientBuffer) != 0;
    }
    ServiceStatusProcess status{};
    status.serviceType = win32::kServiceWin32OwnProcess;
    status.currentState = currentState;
    // A stopped service has no process, so its id is reported as 0 whatever the field holds.
    status.processId = currentState == win32::kServiceStopped ? 0 : processId;
    // Copied as bytes because the caller's buffer is a plain byte array with no promised
    // alignment.
    std::memcpy(buffer, &status, sizeof(status));
    return true;
  }

  bool queryServiceConfig(ScHandle service, QueryServiceConfigRecord* buffer,
                          std::uint32_t bufferSize, std::uint32_t* bytesNeeded) override {
    ++configQueries;
    if (open_.count(service) == 0) return fail(win32::kErrorInvalidHandle) != 0;
    // The account name with its terminating zero: "LocalSystem" has 11 characters, so 12 units of
    // 2 bytes make 24.
    const std::size_t textBytes = (account.size() + 1) * sizeof(char16_t);
    const auto needed = static_cast<std::uint32_t>(sizeof(QueryServiceConfigRecord) + textBytes);
    *bytesNeeded = reportedConfigSize.value_or(needed);
    // Supports the usual two calls: the first, with no buffer, learns the size, and the second
    // brings a buffer of that size. The check uses the real need, not reportedConfigSize, so a
    // size reported too small makes the second call fail here again.
    if (buffer == nullptr || bufferSize < needed) return fail(win32::kErrorInsufficientBuffer) != 0;
    if (configFails) return fail(win32::kErrorAccessDenied) != 0;
    QueryServiceConfigRecord record{};
    record.serviceType = win32::kServiceWin32OwnProcess;
    // The text goes right behind the record in the caller's buffer, and serviceStartName points at
    // it there. The name is therefore valid only as long as that buffer.
    auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<unsigned char*>(buffer) +
                                             sizeof(QueryServiceConfigRecord));
    std::memcpy(text, account.c_str(), textBytes);
    record.serviceStartName = text;
    std::memcpy(static_cast<void*>(buffer), &record, sizeof(record));
    return true;
  }

  bool closeServiceHandle(ScHandle handle) override {
    // Closing a handle a second time fails, because the first close already took it out of the
    // set.
    if (open_.erase(handle) == 0) return fail(win32::kErrorInvalidHandle) != 0;
    return true;
  }

  std::uint32_t lastError() const override { return lastError_; }

  // Handles opened and not closed.
  std::size_t openHandles() const { return open_.size(); }

 private:
  ScHandle fail(std::uint32_t code) {
    // A later success does not clear the code, so lastError means something only right after a
    // failure.
    lastError_ = code;
    return 0;
  }
  ScHandle track(ScHandle handle) {
    open_.insert(handle);
    return handle;
  }

  std::set<ScHandle> open_;
  // Starts at 1 because 0 is the failure value.
  ScHandle next_ = 1;
  std::uint32_t lastError_ = 0;
  async::Completer<bool> never_;
};

}  // namespace quillmere::platform
