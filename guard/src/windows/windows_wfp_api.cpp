// The WfpApi seam on the real system functions: fwpuclnt, advapi32, iphlpapi and kernel32.
// Records are translated to and from the engine's structures here; every block the engine returns
// for a record is freed before the function returns, and descriptors and application ids are
// handed on for the caller's RAII holders to free.
// The order matters: winsock2 before windows, both before the rest.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <fwpmu.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "system_api.h"

namespace quillmere::guard {
namespace {

// Implements the WfpApi interface by turning its calls into system calls, with records converted
// on either side. On the way in, strings, blobs and 64-bit numbers are parked in an Arena local to
// the call, because the engine's structures hold only pointers to them. On the way out, an
// EngineBlock owns what the engine allocated while the fields are copied into plain records.
// Handles, descriptors and application ids pass through the caller, who gives them back to the
// matching close, destroy or free method. The assertion here is what lets char16_t text be handed
// over as wchar_t without conversion.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The first three fields are integers and are copied by value, the last eight bytes as they lie,
// so no byte order changes in either direction.
GUID toGuid(const Guid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4.data(), 8);
  return out;
}

Guid fromGuid(const GUID& g) {
  Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  std::memcpy(out.data4.data(), g.Data4, 8);
  return out;
}

// A null pointer gives an empty string, so absent and empty text look the same here; optionalWide
// keeps them apart.
std::u16string fromWide(const wchar_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text)
    out.push_back(static_cast<char16_t>(*text));
  return out;
}

// Null becomes nullopt, while a pointer to an empty string becomes a present, empty value.
std::optional<std::u16string> optionalWide(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  return fromWide(text);
}

// Copies the bytes, so the result outlives the engine block they came from.
std::vector<std::uint8_t> fromBlob(const FWP_BYTE_BLOB& blob) {
  if (blob.data == nullptr || blob.size == 0) return {};
  return {blob.data, blob.data + blob.size};
}

// Reinterprets without copying: the result lasts only as long as the caller's text, which must be
// null-terminated.
const wchar_t* wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// Storage that keeps the pieces of one translated record alive until the call returns.
class Arena {
 public:
  // The returned pointer leads into the stored copy, which std::wstring keeps null-terminated, and
  // is valid for the arena's lifetime.
  wchar_t* text(const std::u16string& value) {
    auto& stored = texts_.emplace_back(value.begin(), value.end());
    return stored.data();
  }
  // Absent text becomes a null pointer rather than an empty string, the reverse of optionalWide.
  wchar_t* text(const std::optional<std::u16string>& value) {
    return value ? text(*value) : nullptr;
  }
  GUID* guid(const std::optional<Guid>& value) {
    if (!value) return nullptr;
    return &guids_.emplace_back(toGuid(*value));
  }
  // The small header is returned by value, but its data pointer leads into the arena's copy of the
  // bytes. Empty input gives size 0 and a null pointer and stores nothing.
  FWP_BYTE_BLOB blob(const std::vector<std::uint8_t>& bytes) {
    FWP_BYTE_BLOB out{};
    if (bytes.empty()) return out;
    auto& stored = bytes_.emplace_back(bytes);
    out.size = static_cast<UINT32>(stored.size());
    out.data = stored.data();
    return out;
  }
  // For fields that hold a pointer to a blob: the header goes into blobs_ and the bytes into
  // bytes_. The result is never null, even for empty bytes.
  FWP_BYTE_BLOB* blobPointer(const std::vector<std::uint8_t>& bytes) {
    return &blobs_.emplace_back(blob(bytes));
  }
  // FWP_VALUE0 holds a 64-bit number by pointer, unlike the narrower ones, so the number needs a
  // place of its own.
  UINT64* number(std::uint64_t value) { return &numbers_.emplace_back(value); }

 private:
  // These are deques because adding at the end never moves the elements already there, so pointers
  // handed out earlier stay valid. A vector would move its strings as it grew, and a short string
  // keeps its characters inside the object itself, so its old pointer would dangle.
  std::deque<std::wstring> texts_;
  std::deque<GUID> guids_;
  std::deque<std::vector<std::uint8_t>> bytes_;
  std::deque<FWP_BYTE_BLOB> blobs_;
  std::deque<UINT64> numbers_;
};

// The type is cast by number, so the DataType enumerators must keep the values of FWP_DATA_TYPE.
// The result may point into the arena, which therefore has to outlive the call that uses it.
FWP_VALUE0 toValue(const Value& value, Arena& arena) {
  FWP_VALUE0 out{};
  out.type = static_cast<FWP_DATA_TYPE>(value.type);
  switch (value.type) {
    case DataType::uint8:
      // Narrowing keeps only the low bits: a number of 300 marked as uint8 goes out as 44.
      out.uint8 = static_cast<UINT8>(value.number);
      break;
    case DataType::uint16:
      out.uint16 = static_cast<UINT16>(value.number);
      break;
    case DataType::uint32:
      out.uint32 = static_cast<UINT32>(value.number);
      break;
    case DataType::uint64:
      out.uint64 = arena.number(value.number);
      break;
    case DataType::byteBlob:
      out.byteBlob = arena.blobPointer(value.bytes);
      break;
    case DataType::empty:
      break;
  }
  return out;
}

// Conditions use a separate structure with its own union, so the member chosen by the type is
// copied across from toValue's result. Pointers are shared with that result, and the arena stores
// each piece once.
FWP_CONDITION_VALUE0 toConditionValue(const Value& value, Arena& arena) {
  const FWP_VALUE0 plain = toValue(value, arena);
  FWP_CONDITION_VALUE0 out{};
  out.type = plain.type;
  switch (value.type) {
    case DataType::uint8:
      out.uint8 = plain.uint8;
      break;
    case DataType::uint16:
      out.uint16 = plain.uint16;
      break;
    case DataType::uint32:
      out.uint32 = plain.uint32;
      break;
    case DataType::uint64:
      out.uint64 = plain.uint64;
      break;
    case DataType::byteBlob:
      out.byteBlob = plain.byteBlob;
      break;
    case DataType::empty:
      break;
  }
  return out;
}

// The reverse of toValue. Numbers and blobs held by pointer are followed and copied, so the result
// stays valid after the engine's block is freed; a null pointer reads as 0 or as no bytes.
Value fromValue(const FWP_VALUE0& value) {
  switch (value.type) {
    case FWP_UINT8:
      return Value::u8(value.uint8);
    case FWP_UINT16:
      return Value::u16(value.uint16);
    case FWP_UINT32:
      return Value::u32(value.uint32);
    case FWP_UINT64:
      return Value::u64(value.uint64 != nullptr ? *value.uint64 : 0);
    case FWP_BYTE_BLOB_TYPE:
      return Value::blob(value.byteBlob != nullptr ? fromBlob(*value.byteBlob)
                                                   : std::vector<std::uint8_t>{});
    default:
      // Types without a case above keep their type number but lose their content, so a caller can
      // tell what kind of value was there but not what it was.
      return Value{static_cast<DataType>(value.type), 0, {}};
  }
}

// Memory the engine returned for a record, freed when the translation is done.
template <class T>
class EngineBlock {
 public:
  EngineBlock() = default;
  // A copy would hold the same pointer, and the block would be freed twice.
  EngineBlock(const EngineBlock&) = delete;
  EngineBlock& operator=(const EngineBlock&) = delete;
  ~EngineBlock() {
    // Runs on every way out of the calling function, early returns included. The pointer is still
    // null when the engine call failed without allocating.
    if (block_ != nullptr) FwpmFreeMemory0(reinterpret_cast<void**>(&block_));
  }
  // The slot is meant for one engine call per object: a second call would overwrite the pointer
  // and the first block could no longer be freed.
  T** out() { return &block_; }
  T* get() const { return block_; }

 private:
  T* block_ = nullptr;
};

// FWPM_SUBLAYER0's flags are 32 bits wide; MinGW-w64 declares 16, followed by padding up to the
// pointer, so the full value is read from the member's place.
std::uint32_t sublayerFlags(const FWPM_SUBLAYER0& sublayer) {
  // Makes sure that reading four bytes cannot run into providerKey. With 64-bit pointers, the
  // 16-byte key and two 8-byte name pointers put flags at offset 32 and providerKey at 40, a gap
  // of 8; with 32-bit pointers the offsets are 24 and 28, a gap of exactly 4.
  static_assert(offsetof(FWPM_SUBLAYER0, providerKey) - offsetof(FWPM_SUBLAYER0, flags) >= 4);
  std::uint32_t flags = 0;
  std::memcpy(&flags,
              reinterpret_cast<const unsigned char*>(&sublayer) + offsetof(FWPM_SUBLAYER0, flags),
              sizeof flags);
  return flags;
}

// An application id as the seam hands it out, with the engine's own block behind it.
struct WindowsAppId : AppIdBlob {
  // The inherited size and data describe memory inside this block, so they are dead once it is
  // freed. Only freeAppId should release it.
  FWP_BYTE_BLOB* engineBlock = nullptr;
};

// The security descriptor of one object, asked for by its key; the pointers into it that the
// engine also hands back are not kept.
template <class GetSecurityInfo>
DWORD securityInfoByKey(GetSecurityInfo get, EngineHandle engine, const Guid& key,
                        std::uint32_t securityInfo, SecurityDescriptor* sd) {
  const GUID guid = toGuid(key);
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr, sacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = get(engine, &guid, securityInfo, &owner, &group, &dacl, &sacl, &descriptor);
  *sd = descriptor;
  return result;
}

class WindowsWfpApi final : public WfpApi {
 public:
  // The handle is written to the caller even when opening fails, so the status decides whether it
  // may be used.
  Status engineOpen(std::uint32_t authnService, const SessionOptions& session,
                    EngineHandle* engine) override {
    Arena arena;
    FWPM_SESSION0 options{};
    options.sessionKey = toGuid(session.sessionKey);
    options.displayData.name = arena.text(session.displayName);
    options.displayData.description = arena.text(session.description);
    options.flags = session.flags;
    options.txnWaitTimeoutInMSec = session.txnWaitTimeoutInMSec;
    HANDLE handle = nullptr;
    // The null server name means the local engine, and the null identity means the caller's own
    // credentials.
    const DWORD result = FwpmEngineOpen0(nullptr, authnService, nullptr, &options, &handle);
    *engine = handle;
    return result;
  }

  Status engineClose(EngineHandle engine) override { return FwpmEngineClose0(engine); }
  // Changes made on this handle after a successful begin take effect together at
  // transactionCommit, or are dropped by transactionAbort.
  Status transactionBegin(EngineHandle engine, std::uint32_t flags) override {
    return FwpmTransactionBegin0(engine, flags);
  }
  Status transactionCommit(EngineHandle engine) override { return FwpmTransactionCommit0(engine); }
  Status transactionAbort(EngineHandle engine) override { return FwpmTransactionAbort0(engine); }

  // The record only points at its texts and bytes, so the arena has to stay in scope until the
  // engine call returns. The const_cast is needed because the system's descriptor type is a plain,
  // non-const pointer.
  Status providerAdd(EngineHandle engine, const ProviderRecord& provider,
                     SecurityDescriptor sd) override {
    Arena arena;
    FWPM_PROVIDER0 record{};
    record.providerKey = toGuid(provider.providerKey);
    record.displayData.name = arena.text(provider.displayName);
    record.displayData.description = arena.text(provider.description);
    record.flags = provider.flags;
    record.providerData = arena.blob(provider.providerData);
    record.serviceName = arena.text(provider.serviceName);
    return FwpmProviderAdd0(engine, &record, const_cast<void*>(sd));
  }

  // On failure the status is returned before the block is looked at, and the caller's record stays
  // untouched.
  Status providerGetByKey(EngineHandle engine, const Guid& key, ProviderRecord* out) override {
    const GUID guid = toGuid(key);
    EngineBlock<FWPM_PROVIDER0> block;
    const DWORD result = FwpmProviderGetByKey0(engine, &guid, block.out());
    if (result != ERROR_SUCCESS) return result;
    const FWPM_PROVIDER0& p = *block.get();
    out->providerKey = fromGuid(p.providerKey);
    out->displayName = fromWide(p.displayData.name);
    out->description = optionalWide(p.displayData.description);
    out->flags = p.flags;
    out->providerData = fromBlob(p.providerData);
    out->serviceName = optionalWide(p.serviceName);
    return ERROR_SUCCESS;
  }

  Status providerDeleteByKey(EngineHandle engine, const Guid& key) override {
    const GUID guid = toGuid(key);
    return FwpmProviderDeleteByKey0(engine, &guid);
  }

  Status providerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                      std::uint32_t securityInfo, SecurityDescriptor* sd) override {
    return securityInfoByKey(FwpmProviderGetSecurityInfoByKey0, engine, key, securityInfo, sd);
  }

  Status subLayerAdd(EngineHandle engine, const SublayerRecord& sublayer,
                     SecurityDescriptor sd) override {
    Arena arena;
    FWPM_SUBLAYER0 record{};
    record.subLayerKey = toGuid(sublayer.subLayerKey);
    record.displayData.name = arena.text(sublayer.displayName);
    record.displayData.description = arena.text(sublayer.description);
    // The cast follows whichever width the header in use declares for this member.
    record.flags = static_cast<decltype(record.flags)>(sublayer.flags);
    record.providerKey = arena.guid(sublayer.providerKey);
    record.providerData = arena.blob(sublayer.providerData);
    record.weight = sublayer.weight;
    return FwpmSubLayerAdd0(engine, &record, const_cast<void*>(sd));
  }

  // As with providers, the caller's record changes only on success.
  Status subLayerGetByKey(EngineHandle engine, const Guid& key, SublayerRecord* out) override {
    const GUID guid = toGuid(key);
    EngineBlock<FWPM_SUBLAYER0> block;
    const DWORD result = FwpmSubLayerGetByKey0(engine, &guid, block.out());
    if (result != ERROR_SUCCESS) return result;
    const FWPM_SUBLAYER0& s = *block.get();
    out->subLayerKey = fromGuid(s.subLayerKey);
    out->displayName = fromWide(s.displayData.name);
    out->description = optionalWide(s.displayData.description);
    out->flags = sublayerFlags(s);
    // The provider key is a pointer into the block and null when the sublayer names no provider,
    // so it is copied out before the block goes.
    out->providerKey =
        s.providerKey != nullptr ? std::optional<Guid>(fromGuid(*s.providerKey)) : std::nullopt;
    out->providerData = fromBlob(s.providerData);
    out->weight = s.weight;
    return ERROR_SUCCESS;
  }

  Status subLayerDeleteByKey(EngineHandle engine, const Guid& key) override {
    const GUID guid = toGuid(key);
    return FwpmSubLayerDeleteByKey0(engine, &guid);
  }

  Status subLayerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                      std::uint32_t securityInfo, SecurityDescriptor* sd) override {
    return securityInfoByKey(FwpmSubLayerGetSecurityInfoByKey0, engine, key, securityInfo, sd);
  }

  // Two local stores back the record, the arena and the conditions array, and both must live until
  // the engine call returns.
  Status filterAdd(EngineHandle engine, const FilterRecord& filter, SecurityDescriptor sd,
                   std::uint64_t* id) override {
    Arena arena;
    std::vector<FWPM_FILTER_CONDITION0> conditions;
    conditions.reserve(filter.conditions.size());
    for (const FilterCondition& condition : filter.conditions) {
      FWPM_FILTER_CONDITION0 c{};
      c.fieldKey = toGuid(condition.fieldKey);
      c.matchType = static_cast<FWP_MATCH_TYPE>(condition.matchType);
      c.conditionValue = toConditionValue(condition.conditionValue, arena);
      // Copying the structure copies its pointers, which still lead into the arena. The array's
      // address is taken only after the last condition is added, so growth cannot leave it stale.
      conditions.push_back(c);
    }
    FWPM_FILTER0 record{};
    record.filterKey = toGuid(filter.filterKey);
    record.displayData.name = arena.text(filter.displayName);
    record.displayData.description = arena.text(filter.description);
    record.flags = filter.flags;
    record.providerKey = arena.guid(filter.providerKey);
    record.providerData = arena.blob(filter.providerData);
    record.layerKey = toGuid(filter.layerKey);
    record.subLayerKey = toGuid(filter.subLayerKey);
    // An empty value here asks the engine to choose the weight itself.
    record.weight = toValue(filter.weight, arena);
    record.numFilterConditions = static_cast<UINT32>(conditions.size());
    // A filter without conditions is passed as count 0 and a null array, and matches all traffic
    // at its layer.
    record.filterCondition = conditions.empty() ? nullptr : conditions.data();
    record.action.type = filter.actionType;
    UINT64 newId = 0;
    const DWORD result = FwpmFilterAdd0(engine, &record, const_cast<void*>(sd), &newId);
    // The id is optional. The local starts at 0, so a failed add does not leave the caller's
    // variable with an old id.
    if (id != nullptr) *id = newId;
    return result;
  }

  Status filterDeleteById(EngineHandle engine, std::uint64_t id) override {
    return FwpmFilterDeleteById0(engine, id);
  }

  Status filterCreateEnumHandle(EngineHandle engine, EnumHandle* enumHandle) override {
    HANDLE handle = nullptr;
    // The null template leaves the enumeration unrestricted by provider or layer. The handle keeps
    // the position between calls of filterEnum and must be released with filterDestroyEnumHandle.
    const DWORD result = FwpmFilterCreateEnumHandle0(engine, nullptr, &handle);
    *enumHandle = handle;
    return result;
  }

  // Delivers one page, replacing what entries held. With 100 requested and 37 filters left, this
  // call gives 37 and the next one gives none, still with success, so an empty page marks the end.
  Status filterEnum(EngineHandle engine, EnumHandle enumHandle, std::uint32_t requested,
                    std::vector<FilterRecord>* entries) override {
    entries->clear();
    // The engine returns an array of pointers in one allocation, so a single free covers the array
    // and the filters it points to.
    EngineBlock<FWPM_FILTER0*> block;
    UINT32 returned = 0;
    const DWORD result = FwpmFilterEnum0(engine, enumHandle, requested, block.out(), &returned);
    if (result != ERROR_SUCCESS) return result;
    for (UINT32 i = 0; i < returned; ++i) {
      const FWPM_FILTER0& f = *block.get()[i];
      // Conditions are not carried over: an entry holds the filter's identity, weight, action and
      // id, but says nothing about what it matches.
      FilterRecord entry;
      entry.filterKey = fromGuid(f.filterKey);
      entry.displayName = fromWide(f.displayData.name);
      entry.description = optionalWide(f.displayData.description);
      entry.flags = f.flags;
      entry.providerKey =
          f.providerKey != nullptr ? std::optional<Guid>(fromGuid(*f.providerKey)) : std::nullopt;
      entry.providerData = fromBlob(f.providerData);
      entry.layerKey = fromGuid(f.layerKey);
      entry.subLayerKey = fromGuid(f.subLayerKey);
      entry.weight = fromValue(f.weight);
      entry.actionType = f.action.type;
      entry.filterId = f.filterId;
      entries->push_back(std::move(entry));
    }
    return ERROR_SUCCESS;
  }

  Status filterDestroyEnumHandle(EngineHandle engine, EnumHandle enumHandle) override {
    return FwpmFilterDestroyEnumHandle0(engine, enumHandle);
  }

  Status filterGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                    std::uint32_t securityInfo, SecurityDescriptor* sd) override {
    return securityInfoByKey(FwpmFilterGetSecurityInfoByKey0, engine, key, securityInfo, sd);
  }

  Status getAppIdFromFileName(const char16_t* fileName, AppIdBlob** appId) override {
    *appId = nullptr;
    FWP_BYTE_BLOB* blob = nullptr;
    const DWORD result = FwpmGetAppIdFromFileName0(wide(fileName), &blob);
    if (result != ERROR_SUCCESS) return result;
    // The non-throwing form turns a failed allocation into a status. At that point nothing else
    // owns the engine's block, so it is freed before returning.
    auto* wrapper = new (std::nothrow) WindowsAppId;
    if (wrapper == nullptr) {
      FwpmFreeMemory0(reinterpret_cast<void**>(&blob));
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    // No bytes are copied: the wrapper shows the engine's own memory, which lives until freeAppId.
    wrapper->size = blob->size;
    wrapper->data = blob->data;
    wrapper->engineBlock = blob;
    *appId = wrapper;
    return ERROR_SUCCESS;
  }

  // The downcast holds only for pointers that getAppIdFromFileName produced, and null is not
  // accepted. The block goes first because the wrapper holds the only pointer to it.
  void freeAppId(AppIdBlob* appId) override {
    auto* wrapper = static_cast<WindowsAppId*>(appId);
    FwpmFreeMemory0(reinterpret_cast<void**>(&wrapper->engineBlock));
    delete wrapper;
  }

  void freeMemory(const void* block) override {
    // The system call clears the pointer it is given, which here is a local copy. The caller's own
    // pointer keeps its old value and must not be used again.
    void* pointer = const_cast<void*>(block);
    FwpmFreeMemory0(&pointer);
  }

  // The system allocates this descriptor on the local heap, so it is released with localFree,
  // unlike those read from the engine.
  Status convertStringSecurityDescriptor(const char16_t* sddl, std::uint32_t revision,
                                         SecurityDescriptor* sd) override {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), revision, &descriptor,
                                                              nullptr)) {
      *sd = nullptr;
      return GetLastError();
    }
    *sd = descriptor;
    return ERROR_SUCCESS;
  }

  void localFree(const void* block) override { LocalFree(const_cast<void*>(block)); }

  // The owner points into the descriptor: it is not freed separately and dies with it. Success
  // with a null owner means that the descriptor names none. On failure the outputs are left alone.
  Status getSecurityDescriptorOwner(SecurityDescriptor sd, Sid* owner, bool* defaulted) override {
    PSID sid = nullptr;
    BOOL wasDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(const_cast<void*>(sd), &sid, &wasDefaulted)) {
      return GetLastError();
    }
    *owner = sid;
    *defaulted = wasDefaulted != FALSE;
    return ERROR_SUCCESS;
  }

  // Three outcomes need telling apart: not present means there is no list, present with a null
  // list grants everyone full access, and present with an empty list grants nobody any. The list
  // points into the descriptor.
  Status getSecurityDescriptorDacl(SecurityDescriptor sd, bool* present, Acl* dacl,
                                   bool* defaulted) override {
    BOOL isPresent = FALSE;
    BOOL wasDefaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(const_cast<void*>(sd), &isPresent, &acl, &wasDefaulted)) {
      return GetLastError();
    }
    *present = isPresent != FALSE;
    *dacl = acl;
    *defaulted = wasDefaulted != FALSE;
    return ERROR_SUCCESS;
  }

  Status getSecurityDescriptorControl(SecurityDescriptor sd, std::uint16_t* control,
                                      std::uint32_t* revision) override {
    // The locals have the system's types and reach the caller only on success.
    SECURITY_DESCRIPTOR_CONTROL bits = 0;
    DWORD rev = 0;
    if (!GetSecurityDescriptorControl(const_cast<void*>(sd), &bits, &rev)) return GetLastError();
    *control = bits;
    *revision = rev;
    return ERROR_SUCCESS;
  }

  // Reads the list's header directly, so a null list has to be ruled out first. Valid indexes for
  // getAce run from 0 to this count minus 1.
  std::uint32_t aclAceCount(Acl acl) override { return static_cast<const ACL*>(acl)->AceCount; }

  // The view points into the list and is valid only as long as the descriptor behind it.
  Status getAce(Acl acl, std::uint32_t index, AceView* ace) override {
    void* entry = nullptr;
    if (!GetAce(static_cast<PACL>(const_cast<void*>(acl)), index, &entry)) return GetLastError();
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    ace->type = header->AceType;
    ace->flags = header->AceFlags;
    // Other entry types, such as object entries, lay out their fields differently, so they keep a
    // zero mask and a null SID, and callers have to test for that null.
    ace->mask = 0;
    ace->sid = nullptr;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // ACCESS_ALLOWED_ACE and ACCESS_DENIED_ACE share one layout.
      auto* simple = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      ace->mask = simple->Mask;
      // SidStart is the first word of a SID stored inside the entry, so its address is the address
      // of the SID.
      ace->sid = &simple->SidStart;
    }
    return ERROR_SUCCESS;
  }

  bool isWellKnownSid(Sid sid, WellKnownSid type) override {
    // The cast is by number, so the WellKnownSid enumerators must keep the system's values.
    return IsWellKnownSid(const_cast<void*>(sid), static_cast<WELL_KNOWN_SID_TYPE>(type)) != FALSE;
  }

  // Used in two steps: a call with null adapters returns the system's overflow status and puts the
  // needed size in *size, and a second call passes that size back. If the list grew in between,
  // the second call fails too, with the new size in *size and the adapters unchanged, and can be
  // repeated.
  Status getAdaptersAddresses(std::uint32_t family, std::uint32_t flags, std::uint32_t* size,
                              std::vector<AdapterRecord>* adapters) override {
    ULONG length = *size;
    if (adapters == nullptr) {
      length = 0;
      const ULONG result = GetAdaptersAddresses(family, flags, nullptr, nullptr, &length);
      *size = length;
      return result;
    }
    // A zeroed buffer of the size asked for, aligned for the adapter records.
    std::vector<std::uint64_t> buffer((std::size_t{length} + 7) / 8, 0);
    // Rounding up to whole 8-byte words turns 15001 bytes into 1876 words, or 15008 bytes, while
    // the system is still told 15001.
    auto* head = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG result =
        GetAdaptersAddresses(family, flags, nullptr, buffer.empty() ? nullptr : head, &length);
    *size = length;
    if (result != ERROR_SUCCESS) return result;
    adapters->clear();
    // The records form a linked list inside the buffer, so everything kept has to be copied before
    // the function returns.
    for (const IP_ADAPTER_ADDRESSES* a = head; a != nullptr; a = a->Next) {
      AdapterRecord record;
      record.flags = a->Flags;
      const SOCKET_ADDRESS& server = a->Dhcpv4Server;
      // An adapter without a DHCP server keeps an empty address. Testing for a positive length
      // first also keeps a negative one from turning into a huge unsigned count.
      if (server.lpSockaddr != nullptr && server.iSockaddrLength > 0) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(server.lpSockaddr);
        // Caps the copy at the size of the largest socket address; an IPv4 address structure takes
        // 16 bytes and is copied whole.
        const auto count = static_cast<std::size_t>(
            std::min<INT>(server.iSockaddrLength, static_cast<INT>(sizeof(SOCKADDR_STORAGE))));
        record.dhcpv4Server.assign(bytes, bytes + count);
      }
      adapters->push_back(std::move(record));
    }
    return ERROR_SUCCESS;
  }

  Status getIpForwardTable2(std::uint16_t family, std::vector<RouteRow>* rows) override {
    rows->clear();
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    const NETIO_STATUS result = GetIpForwardTable2(family, &table);
    // Nothing has been allocated on failure, so only the successful path frees the table.
    if (result != NO_ERROR) return static_cast<Status>(result);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IPFORWARD_ROW2& row = table->Table[i];
      RouteRow out;
      out.interfaceLuid = row.InterfaceLuid.Value;
      out.family = row.DestinationPrefix.Prefix.si_family;
      if (out.family == AF_INET) {
        std::memcpy(out.prefixAddress.data(), &row.DestinationPrefix.Prefix.Ipv4.sin_addr, 4);
      } else if (out.family == AF_INET6) {
        std::memcpy(out.prefixAddress.data(), &row.DestinationPrefix.Prefix.Ipv6.sin6_addr, 16);
      }
      out.prefixLength = row.DestinationPrefix.PrefixLength;
      rows->push_back(out);
    }
    FreeMibTable(table);
    return ERROR_SUCCESS;
  }

  Status getSystemDirectory(std::u16string* directory) override {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0) return GetLastError();
    // On success the result counts characters without the terminator, 19 for C:\Windows\System32.
    // When the buffer is too small it is the size needed, and the buffer holds no usable path.
    if (length >= MAX_PATH) return ERROR_INSUFFICIENT_BUFFER;
    directory->assign(buffer, buffer + length);
    return ERROR_SUCCESS;
  }
};

}  // namespace

// The single object is built on the first call, which the language makes safe across threads, and
// is shared by all callers, who must not delete it.
WfpApi& systemWfp() {
  // Stateless: every call goes straight to the system.
  static WindowsWfpApi api;
  return api;
}

}  // namespace quillmere::guard
