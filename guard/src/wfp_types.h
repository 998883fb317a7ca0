// Portable forms of the filtering-engine records, values and constants that the guard uses. The
// Windows binding translates them to the engine's own structures; the simulated engine keeps them
// as they are. Numeric values are those of the public Windows documentation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::guard {

using Status = std::uint32_t;

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  bool isZero() const { return *this == Guid{}; }
  bool operator==(const Guid&) const = default;
  auto operator<=>(const Guid&) const = default;
};

// Status codes of Windows, of the filtering engine and of this library.
namespace status {
inline constexpr Status kSuccess = 0;
inline constexpr Status kFileNotFound = 2;
inline constexpr Status kAccessDenied = 5;
inline constexpr Status kInvalidHandle = 6;
inline constexpr Status kNotEnoughMemory = 8;
inline constexpr Status kInvalidData = 13;
inline constexpr Status kNotSupported = 50;
inline constexpr Status kInvalidParameter = 87;
inline constexpr Status kBufferOverflow = 111;
inline constexpr Status kInsufficientBuffer = 122;
inline constexpr Status kNoData = 232;
inline constexpr Status kUnknownRevision = 1305;
inline constexpr Status kInvalidAcl = 1336;
inline constexpr Status kInvalidSid = 1337;
inline constexpr Status kInvalidSecurityDescriptor = 1338;

inline constexpr Status kFwpConditionNotFound = 0x80320002;
inline constexpr Status kFwpFilterNotFound = 0x80320003;
inline constexpr Status kFwpLayerNotFound = 0x80320004;
inline constexpr Status kFwpProviderNotFound = 0x80320005;
inline constexpr Status kFwpSublayerNotFound = 0x80320007;
inline constexpr Status kFwpAlreadyExists = 0x80320009;
inline constexpr Status kFwpInUse = 0x8032000A;
inline constexpr Status kFwpNoTransactionInProgress = 0x8032000D;
inline constexpr Status kFwpTransactionInProgress = 0x8032000E;
inline constexpr Status kFwpIncompatibleTransaction = 0x80320011;
inline constexpr Status kFwpTimeout = 0x80320012;
inline constexpr Status kFwpInvalidEnumerator = 0x8032001D;
inline constexpr Status kFwpInvalidFlags = 0x8032001E;
inline constexpr Status kFwpInvalidActionType = 0x80320024;
inline constexpr Status kFwpInvalidWeight = 0x80320025;
inline constexpr Status kFwpMatchTypeMismatch = 0x80320026;
inline constexpr Status kFwpTypeMismatch = 0x80320027;

inline constexpr Status kSublayerWithoutProvider = 0xA0B10001;
inline constexpr Status kForeignProvider = 0xA0B10002;
inline constexpr Status kForeignSublayer = 0xA0B10003;  // + 256 * mismatch mask
inline constexpr Status kInvalidOwnedFilter = 0xA0B10004;
inline constexpr Status kInvalidOwnedFilterFlags = 0xA0B30000;  // + low 16 bits of the flags
}  // namespace status

// Filtering layers and condition fields (FWPM_LAYER_*, FWPM_CONDITION_*).
namespace layer {
inline constexpr Guid kAleAuthConnectV4{
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
inline constexpr Guid kAleAuthRecvAcceptV4{
    0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
inline constexpr Guid kAleAuthConnectV6{
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
inline constexpr Guid kAleAuthRecvAcceptV6{
    0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
}  // namespace layer

namespace condition {
inline constexpr Guid kFlags{
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
inline constexpr Guid kIpLocalInterface{
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
inline constexpr Guid kAleAppId{
    0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
inline constexpr Guid kIpRemoteAddress{
    0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
inline constexpr Guid kIpRemotePort{
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
inline constexpr Guid kIpLocalPort{
    0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
inline constexpr Guid kIpProtocol{
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};
}  // namespace condition

// FWP_DATA_TYPE members the guard and the simulated engine use.
enum class DataType : std::uint32_t {
  empty = 0,
  uint8 = 1,
  uint16 = 2,
  uint32 = 3,
  uint64 = 4,
  byteBlob = 12,
};

// FWP_MATCH_TYPE.
enum class MatchType : std::uint32_t {
  equal = 0,
  greater = 1,
  less = 2,
  greaterOrEqual = 3,
  lessOrEqual = 4,
  range = 5,
  flagsAllSet = 6,
  flagsAnySet = 7,
  flagsNoneSet = 8,
  equalCaseInsensitive = 9,
  notEqual = 10,
};

// One FWP_VALUE0 / FWP_CONDITION_VALUE0: a number for the integer types, bytes for a blob.
struct Value {
  DataType type = DataType::empty;
  std::uint64_t number = 0;
  std::vector<std::uint8_t> bytes;

  static Value empty() { return {}; }
  static Value u8(std::uint8_t v) { return {DataType::uint8, v, {}}; }
  static Value u16(std::uint16_t v) { return {DataType::uint16, v, {}}; }
  static Value u32(std::uint32_t v) { return {DataType::uint32, v, {}}; }
  static Value u64(std::uint64_t v) { return {DataType::uint64, v, {}}; }
  static Value blob(std::vector<std::uint8_t> b) { return {DataType::byteBlob, 0, std::move(b)}; }
  bool operator==(const Value&) const = default;
};

struct FilterCondition {
  Guid fieldKey;
  MatchType matchType = MatchType::equal;
  Value conditionValue;
  bool operator==(const FilterCondition&) const = default;
};

inline constexpr std::uint32_t kActionBlock = 0x1001;   // FWP_ACTION_BLOCK
inline constexpr std::uint32_t kActionPermit = 0x1002;  // FWP_ACTION_PERMIT

inline constexpr std::uint32_t kFilterFlagPersistent = 0x1;  // FWPM_FILTER_FLAG_PERSISTENT
inline constexpr std::uint32_t kFilterFlagIndexed = 0x40;    // FWPM_FILTER_FLAG_INDEXED
inline constexpr std::uint32_t kProviderFlagPersistent = 0x1;
inline constexpr std::uint32_t kSublayerFlagPersistent = 0x1;
inline constexpr std::uint32_t kSessionFlagDynamic = 0x1;   // FWPM_SESSION_FLAG_DYNAMIC
inline constexpr std::uint32_t kTransactionReadOnly = 0x1;  // FWPM_TXN_READ_ONLY
inline constexpr std::uint32_t kConditionFlagIsLoopback = 0x1;
inline constexpr std::uint32_t kAuthnServiceWinNt = 10;  // RPC_C_AUTHN_WINNT

// What FwpmEngineOpen0 receives as its FWPM_SESSION0.
struct SessionOptions {
  Guid sessionKey;
  std::u16string displayName;
  std::optional<std::u16string> description;
  std::uint32_t flags = 0;
  std::uint32_t txnWaitTimeoutInMSec = 0;
};

// FWPM_PROVIDER0.
struct ProviderRecord {
  Guid providerKey;
  std::u16string displayName;
  std::optional<std::u16string> description;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> providerData;
  std::optional<std::u16string> serviceName;
  bool operator==(const ProviderRecord&) const = default;
};

// FWPM_SUBLAYER0.
struct SublayerRecord {
  Guid subLayerKey;
  std::u16string displayName;
  std::optional<std::u16string> description;
  std::uint32_t flags = 0;
  std::optional<Guid> providerKey;
  std::vector<std::uint8_t> providerData;
  std::uint16_t weight = 0;
  bool operator==(const SublayerRecord&) const = default;
};

// FWPM_FILTER0 with a plain action (no callout, no provider context). The engine fills filterId.
struct FilterRecord {
  Guid filterKey;
  std::u16string displayName;
  std::optional<std::u16string> description;
  std::uint32_t flags = 0;
  std::optional<Guid> providerKey;
  std::vector<std::uint8_t> providerData;
  Guid layerKey;
  Guid subLayerKey;
  Value weight;
  std::vector<FilterCondition> conditions;
  std::uint32_t actionType = 0;
  std::uint64_t filterId = 0;
  bool operator==(const FilterRecord&) const = default;
};

// Security descriptors, SIDs and ACLs stay opaque: they live in memory the engine or advapi32
// returned, and are read only through the advapi32 functions of the seam.
using SecurityDescriptor = const void*;
using Sid = const void*;
using Acl = const void*;

inline constexpr std::uint32_t kOwnerSecurityInformation = 0x1;
inline constexpr std::uint32_t kGroupSecurityInformation = 0x2;
inline constexpr std::uint32_t kDaclSecurityInformation = 0x4;
inline constexpr std::uint16_t kSeDaclPresent = 0x0004;
inline constexpr std::uint16_t kSeDaclProtected = 0x1000;
inline constexpr std::uint16_t kSeSelfRelative = 0x8000;
inline constexpr std::uint32_t kSddlRevision1 = 1;
inline constexpr std::uint8_t kAccessAllowedAceType = 0;
inline constexpr std::uint8_t kAccessDeniedAceType = 1;

// WELL_KNOWN_SID_TYPE members the guard asks about.
enum class WellKnownSid : std::uint32_t {
  localSystem = 22,           // WinLocalSystemSid, S-1-5-18
  builtinAdministrators = 26  // WinBuiltinAdministratorsSid, S-1-5-32-544
};

// One ACE as GetAce shows it: the header's type and flags, the mask, and for an allow or deny ACE
// its SID (null for other types).
struct AceView {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  Sid sid = nullptr;
};

// Address families as Windows numbers them.
inline constexpr std::uint16_t kAfInet = 2;
inline constexpr std::uint16_t kAfInet6 = 23;

inline constexpr std::uint32_t kAdapterDhcpEnabled = 0x04;  // IP_ADAPTER_DHCP_ENABLED

// What the guard reads of one IP_ADAPTER_ADDRESSES entry: its flags and its DHCPv4 server as the
// raw bytes of the socket address (empty when the adapter has none).
struct AdapterRecord {
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> dhcpv4Server;
};

// What the route check reads of one MIB_IPFORWARD_ROW2: interface, family and destination prefix
// (address bytes in network order).
struct RouteRow {
  std::uint64_t interfaceLuid = 0;
  std::uint16_t family = kAfInet;
  std::array<std::uint8_t, 16> prefixAddress{};
  std::uint8_t prefixLength = 0;
};

}  // namespace quillmere::guard
