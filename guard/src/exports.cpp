// The ten exports: thin calls into the guard's logic on the system's seams.
#include "engine_launcher.h"
#include "quillmere_guard.h"
#include "system_api.h"
#include "wfp_guard.h"

namespace guard = quillmere::guard;

// The casts below reinterpret the caller's buffers without converting them, so both character
// types must have the same width.
static_assert(sizeof(QmWideChar) == sizeof(char16_t), "UTF-16 text");

namespace {

// The caller's UTF-16 text, passed on as it is: the logic only hands it to the system.
const char16_t* text(const QmWideChar* value) {
  return reinterpret_cast<const char16_t*>(value);
}

// Keeps the command line writable, because CreateProcessW may modify that buffer in place.
char16_t* text(QmWideChar* value) {
  return reinterpret_cast<char16_t*>(value);
}

}  // namespace

extern "C" {

QM_GUARD_API uint32_t QmGuardOpen(GuardHandle** guard) {
  return guard::guardOpen(guard::systemWfp(), guard);
}

QM_GUARD_API void QmGuardClose(GuardHandle* guard) {
  guard::guardClose(guard);
}

QM_GUARD_API uint32_t QmGuardHold(GuardHandle* guard) {
  return guard::guardHold(guard);
}

QM_GUARD_API uint32_t QmGuardSet(GuardHandle* guard, const QmWideChar* enginePath,
                                 uint32_t serverAddress, uint16_t serverPort, uint8_t ipProtocol,
                                 uint64_t tunnelLuid, int32_t killSwitch, int32_t dnsProtection) {
  // Any nonzero flag counts as true, not just 1.
  return guard::guardSet(guard, text(enginePath), serverAddress, serverPort, ipProtocol, tunnelLuid,
                         killSwitch != 0, dnsProtection != 0);
}

QM_GUARD_API uint32_t QmGuardRelease(GuardHandle* guard) {
  // The system seam matters only for a null guard, where a temporary session is opened; a real
  // handle brings its own.
  return guard::guardRelease(guard::systemWfp(), guard);
}

QM_GUARD_API uint32_t QmGuardCheckHold(GuardHandle* guard) {
  return guard::guardCheckHold(guard);
}

QM_GUARD_API uint32_t QmGuardCheckPolicy(GuardHandle* guard) {
  return guard::guardCheckPolicy(guard);
}

QM_GUARD_API uint32_t QmGuardOwnedCount(uint32_t* count) {
  return guard::guardOwnedCount(guard::systemWfp(), count);
}

QM_GUARD_API uint32_t QmEngineStart(const QmWideChar* applicationPath, QmWideChar* commandLine,
                                    QmHandle* job, QmHandle* outputRead, QmHandle* process,
                                    uint32_t* processId) {
  guard::ProcessApi* processes = guard::systemProcesses();
  if (processes == nullptr) {
    // The launcher is not reached on this path, so its argument check is repeated: a null pointer
    // gets the same status as there, and the outputs can be cleared before the call reports that
    // it is not supported.
    if (applicationPath == nullptr || commandLine == nullptr || job == nullptr ||
        outputRead == nullptr || process == nullptr || processId == nullptr) {
      return guard::status::kInvalidParameter;
    }
    *job = *outputRead = *process = nullptr;
    *processId = 0;
    return guard::status::kNotSupported;
  }
  return guard::engineStart(*processes, text(applicationPath), text(commandLine), job, outputRead,
                            process, processId);
}

QM_GUARD_API int32_t QmHasTunnelRoutes(uint64_t tunnelLuid) {
  // A routing table that cannot be read also gives 0, so 0 does not prove that the routes are
  // absent.
  return guard::hasTunnelRoutes(guard::systemWfp(), tunnelLuid) ? 1 : 0;
}

}  // extern "C"
