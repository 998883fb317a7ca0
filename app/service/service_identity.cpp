/*
 * Checks who serves an open pipe by comparing the pipe's server process with the service control
 * manager's record of the service. Each step depends on the ones before it, and the first that
 * fails ends the check with false. The configuration is fetched in two calls, first its size and
 * then its data, and the account name is read from that buffer only after its pointer has been
 * checked against the bounds.
 */
#include "service/service_identity.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/win32_codes.h"
#include "service/service_protocol.h"

namespace quillmere::service {

namespace {

using platform::ScHandle;
namespace win32 = platform::win32;

// Closes a service control handle when the proof leaves, whichever way.
class ScopedServiceHandle {
 public:
  // Takes over closing `handle`; zero means that the open failed and is not closed.
  ScopedServiceHandle(platform::ServiceControl& services, ScHandle handle)
      : services_(services), handle_(handle) {}
  // A copy would close the same handle a second time.
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
  ~ScopedServiceHandle() {
    if (handle_ != 0) services_.closeServiceHandle(handle_);
  }
  ScHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }

 private:
  platform::ServiceControl& services_;
  ScHandle handle_;
};

constexpr std::uint32_t kStatusBufferSize = sizeof(platform::ServiceStatusProcess);
constexpr std::uint32_t kMinConfigSize = 64;
constexpr std::uint32_t kMaxConfigSize = 65536;

// The start name of the record, read only within the buffer that holds it.
bool startNameIsLocalSystem(const platform::QueryServiceConfigRecord* record, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  const char16_t* name = nullptr;
  // Copies out the pointer itself; what it points to is not touched until the checks below have
  // passed.
  std::memcpy(&name, bytes + offsetof(platform::QueryServiceConfigRecord, serviceStartName),
              sizeof(name));
  if (name == nullptr) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  const auto at = reinterpret_cast<std::uintptr_t>(name);
  // The name must start inside the buffer at an even offset. In a 100-byte buffer offset 98 passes
  // and leaves room for one unit, while 99 and 100 are refused.
  if (at < begin || at >= begin + size || (at - begin) % sizeof(char16_t) != 0) return false;
  const std::size_t maxUnits = (begin + size - at) / sizeof(char16_t);
  std::u16string text;
  for (std::size_t i = 0;; ++i) {
    if (i == maxUnits) return false;  // not terminated inside the buffer
    char16_t unit = 0;
    std::memcpy(&unit, bytes + (at - begin) + i * sizeof(char16_t), sizeof(unit));
    if (unit == 0) break;
    text.push_back(unit);
  }
  // The match is exact, letter case included; another spelling of the account yields false.
  return text == u"LocalSystem";
}

}  // namespace

bool isRegisteredServicePipe(platform::NamedPipeApi& pipes, platform::ServiceControl& services,
                             platform::PipeHandle handle) {
  try {
    std::uint32_t serverProcessId = 0;
    std::uint32_t bytesNeeded = 0;
    platform::ServiceStatusProcess status{};

    // Declared before the service handle, so it is closed after it.
    ScopedServiceHandle manager(services, services.openSCManager(win32::kScManagerConnect));
    if (!manager) return false;
    if (!pipes.getNamedPipeServerProcessId(handle, &serverProcessId)) return false;

    ScopedServiceHandle service(
        services, services.openService(manager.get(), kServiceName,
                                       win32::kServiceQueryConfig | win32::kServiceQueryStatus));
    if (!service) return false;

    if (!services.queryServiceStatusEx(service.get(), win32::kScStatusProcessInfo,
                                       reinterpret_cast<std::uint8_t*>(&status), kStatusBufferSize,
                                       &bytesNeeded)) {
      return false;
    }
    // A running service is not enough: if it runs in a different process, something else is
    // serving this pipe.
    if (status.currentState != win32::kServiceRunning || status.processId != serverProcessId) {
      return false;
    }

    // The first call has no buffer and only asks for the size, so its result is ignored. Starting
    // from zero means that a call which reports no size fails the minimum below.
    bytesNeeded = 0;
    services.queryServiceConfig(service.get(), nullptr, 0, &bytesNeeded);
    if (bytesNeeded < kMinConfigSize || bytesNeeded > kMaxConfigSize) return false;

    // Pointer-aligned storage, zeroed.
    const std::size_t words = (bytesNeeded + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    // The size is rounded up to whole words: 100 bytes take 13 words, or 104 bytes.
    auto storage = std::make_unique<std::uint64_t[]>(words);
    auto* record = reinterpret_cast<platform::QueryServiceConfigRecord*>(storage.get());
    // The second call may overwrite bytesNeeded, so the requested size is kept for the bounds
    // checks on the name.
    const std::uint32_t size = bytesNeeded;
    if (!services.queryServiceConfig(service.get(), record, size, &bytesNeeded)) return false;
    return startNameIsLocalSystem(record, size);
  } catch (...) {
    return false;
  }
}

}  // namespace quillmere::service
