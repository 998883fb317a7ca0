// The protection library's exported C interface. Its one caller is the QuillmereVPN service, which
// owns every handle these functions give out. Every function returns a 32-bit status (0 on success,
// a Win32 error code, a filtering-engine error code passed through, or one of the codes below),
// except QmGuardClose (nothing) and QmHasTunnelRoutes (1 or 0).
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#if defined(QM_GUARD_BUILDING)
#define QM_GUARD_API __declspec(dllexport)
#else
#define QM_GUARD_API __declspec(dllimport)
#endif
// Text is UTF-16 as Windows keeps it.
typedef wchar_t QmWideChar;
#else
#define QM_GUARD_API __attribute__((visibility("default")))
#if !defined(__cplusplus)
#include <uchar.h>
#endif
typedef char16_t QmWideChar;
#endif

// A kernel object handle given to the caller, which closes it.
typedef void* QmHandle;

// The library's own status codes for protection objects that are not exactly its own.
#define QM_GUARD_SUBLAYER_WITHOUT_PROVIDER 0xA0B10001u
#define QM_GUARD_FOREIGN_PROVIDER 0xA0B10002u
#define QM_GUARD_FOREIGN_SUBLAYER 0xA0B10003u            // plus 256 times the mismatch mask
#define QM_GUARD_INVALID_OWNED_FILTER 0xA0B10004u        // an invalid owned filter with flags 0
#define QM_GUARD_INVALID_OWNED_FILTER_FLAGS 0xA0B30000u  // plus the low 16 bits of its flags

#ifdef __cplusplus
extern "C" {
#endif

// A session with the filtering engine and the filter ids installed through it; opaque.
typedef struct GuardHandle GuardHandle;

// Opens a session; on success *guard receives the new handle, otherwise null.
QM_GUARD_API uint32_t QmGuardOpen(GuardHandle** guard);
// Closes the session and frees the handle; null is ignored. Installed filters stay.
QM_GUARD_API void QmGuardClose(GuardHandle* guard);
// Replaces every owned filter with the hold set: all traffic but loopback is blocked.
QM_GUARD_API uint32_t QmGuardHold(GuardHandle* guard);
// Replaces every owned filter with the policy set for one tunnel. The address is IPv4 in host byte
// order, the protocol 6 (TCP) or 17 (UDP), the interface LUID 0 for none; the two switches are
// booleans. A set of more than 128 filters (one per DHCP server) is refused with
// QM_GUARD_INVALID_OWNED_FILTER before anything changes.
QM_GUARD_API uint32_t QmGuardSet(GuardHandle* guard, const QmWideChar* enginePath,
                                 uint32_t serverAddress, uint16_t serverPort, uint8_t ipProtocol,
                                 uint64_t tunnelLuid, int32_t killSwitch, int32_t dnsProtection);
// Removes every owned filter and the static protection objects; with a null handle it works
// through a session of its own.
QM_GUARD_API uint32_t QmGuardRelease(GuardHandle* guard);
// 0 when the installed owned filters are exactly this handle's hold set.
QM_GUARD_API uint32_t QmGuardCheckHold(GuardHandle* guard);
// 0 when the installed owned filters are exactly this handle's policy set.
QM_GUARD_API uint32_t QmGuardCheckPolicy(GuardHandle* guard);
// Stores the number of valid owned filters (0 first in any case).
QM_GUARD_API uint32_t QmGuardOwnedCount(uint32_t* count);

// Starts the VPN engine hidden, inside a job that ends it when its last handle closes, with its
// standard output and standard error on one pipe and its standard input at end of file. The
// command line must be writable. On success the caller owns the job, the pipe's read end and the
// process handle.
QM_GUARD_API uint32_t QmEngineStart(const QmWideChar* applicationPath, QmWideChar* commandLine,
                                    QmHandle* job, QmHandle* outputRead, QmHandle* process,
                                    uint32_t* processId);
// 1 when both halves of the IPv4 address space (0.0.0.0/1 and 128.0.0.0/1) are routed to the
// interface with this LUID, else 0.
QM_GUARD_API int32_t QmHasTunnelRoutes(uint64_t tunnelLuid);

#ifdef __cplusplus
}
#endif
