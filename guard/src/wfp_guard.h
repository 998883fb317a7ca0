// The guard's filtering half: a session with the filtering engine, the static protection objects
// (one provider and one sublayer) that it creates once and recognises again, and the hold and
// policy filter sets it installs in that sublayer. Every function works through the WfpApi seam.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "wfp_api.h"
#include "wfp_types.h"

// The guard handle given to the caller (declared in the public header, hence the global name).
struct GuardHandle {
  quillmere::guard::WfpApi* api = nullptr;  // how this handle reaches the engine
  quillmere::guard::EngineHandle engine = nullptr;
  std::vector<std::uint64_t> holdFilterIds;    // sorted ascending
  std::vector<std::uint64_t> policyFilterIds;  // sorted ascending
};

namespace quillmere::guard {

// Fixed identities of the static protection objects, the same in every build and every run so
// that objects made by an earlier run are found again.
inline constexpr Guid kProviderKey{
    0x5f0b7c41, 0x9d2e, 0x4a63, {0xb1, 0x8e, 0x27, 0xc4, 0x6a, 0x3d, 0x90, 0x15}};
inline constexpr Guid kSublayerKey{
    0x8e6a2d17, 0x43c9, 0x4f0b, {0x9a, 0x52, 0xd1, 0x7e, 0x08, 0xb3, 0x6c, 0x44}};
// Fourteen printable characters, the version byte 1, a zero byte.
inline constexpr std::array<std::uint8_t, 16> kOwnershipMarker{
    'Q', 'u', 'i', 'l', 'l', 'm', 'e', 'r', 'e', 'G', 'u', 'a', 'r', 'd', 0x01, 0x00};

inline constexpr char16_t kStaticObjectName[] = u"QuillmereVPN owned static protection v1";
inline constexpr char16_t kFilterName[] = u"QuillmereVPN connection guard";
inline constexpr char16_t kSessionName[] = u"QuillmereVPN process-surviving protection";
// Owner and group LocalSystem; protected DACL: generic all for LocalSystem and Administrators.
inline constexpr char16_t kObjectSddl[] = u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)";
inline constexpr std::uint16_t kSublayerWeight = 0x8000;
inline constexpr std::uint64_t kBlockWeight = 10;
inline constexpr std::uint64_t kPermitWeight = 100;

inline constexpr std::size_t kEnumBatch = 128;
inline constexpr std::size_t kMaxOwnedFilters = 128;
inline constexpr std::size_t kMaxEnumeratedFilters = 131072;
inline constexpr std::uint32_t kMaxAdapterBuffer = 1048576;

// The four guarded layers, in the order filters are added; the first two are IPv4.
inline constexpr std::array<Guid, 4> kGuardedLayers{
    layer::kAleAuthConnectV4, layer::kAleAuthRecvAcceptV4, layer::kAleAuthConnectV6,
    layer::kAleAuthRecvAcceptV6};

enum class SecuredObject { provider, sublayer, filter };

struct Inspection {
  Status status = status::kSuccess;
  bool installed = false;
};

// Proves that an object's owner is LocalSystem or Administrators, that its DACL is present,
// non-null and protected, and that every ACE allows LocalSystem or Administrators.
Status checkObjectSecurity(WfpApi& api, EngineHandle engine, SecuredObject kind, const Guid& key);
// Finds the static objects and proves they are the library's own.
Inspection inspectStaticProtection(WfpApi& api, EngineHandle engine);
// Lists the ids of the valid owned filters in enumeration order; fails on any owned filter that is
// not exactly the library's own.
Status collectOwnedFilters(WfpApi& api, EngineHandle engine, std::vector<std::uint64_t>* ids);
// Creates the provider and the sublayer unless they are installed.
Status ensureStaticProtection(WfpApi& api, EngineHandle engine);
// The DHCP servers to let through on the IPv4 connect layer: the limited broadcast address, then
// the server of every DHCP-enabled adapter, in host byte order.
std::vector<std::uint32_t> listDhcpServers(WfpApi& api);

// The exports, each on the given seam.
Status guardOpen(WfpApi& api, GuardHandle** guard);
void guardClose(GuardHandle* guard);
Status guardHold(GuardHandle* guard);
Status guardSet(GuardHandle* guard, const char16_t* enginePath, std::uint32_t serverAddress,
                std::uint16_t serverPort, std::uint8_t ipProtocol, std::uint64_t tunnelLuid,
                bool killSwitch, bool dnsProtection);
// With a null handle, works through a temporary session on `api`.
Status guardRelease(WfpApi& api, GuardHandle* guard);
Status guardCheckHold(GuardHandle* guard);
Status guardCheckPolicy(GuardHandle* guard);
Status guardOwnedCount(WfpApi& api, std::uint32_t* count);

// The route check: both half-routes of IPv4 on the interface.
bool hasTunnelRoutes(WfpApi& api, std::uint64_t tunnelLuid);

}  // namespace quillmere::guard
