// The seam between the guard's logic and the operating system: the fwpuclnt, advapi32, iphlpapi and
// kernel32 functions the guard calls, one virtual function per Windows function, with the same
// status results. The Windows binding calls the real functions; the simulated engine answers them
// from memory. Records go in and out as portable values; security descriptors and application ids
// stay in the memory their function returned and are released through the RAII holders below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wfp_types.h"

namespace quillmere::guard {

using EngineHandle = void*;
using EnumHandle = void*;

// FWP_BYTE_BLOB as FwpmGetAppIdFromFileName0 returns it.
struct AppIdBlob {
  std::uint32_t size = 0;
  const std::uint8_t* data = nullptr;
};

class WfpApi {
 public:
  virtual ~WfpApi() = default;

  // fwpuclnt: engine session and transactions.
  virtual Status engineOpen(std::uint32_t authnService, const SessionOptions& session,
                            EngineHandle* engine) = 0;
  virtual Status engineClose(EngineHandle engine) = 0;
  virtual Status transactionBegin(EngineHandle engine, std::uint32_t flags) = 0;
  virtual Status transactionCommit(EngineHandle engine) = 0;
  virtual Status transactionAbort(EngineHandle engine) = 0;

  // fwpuclnt: providers, sublayers, filters. A null security descriptor takes the engine's default.
  virtual Status providerAdd(EngineHandle engine, const ProviderRecord& provider,
                             SecurityDescriptor sd) = 0;
  virtual Status providerGetByKey(EngineHandle engine, const Guid& key, ProviderRecord* out) = 0;
  virtual Status providerDeleteByKey(EngineHandle engine, const Guid& key) = 0;
  virtual Status providerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                              std::uint32_t securityInfo,
                                              SecurityDescriptor* sd) = 0;

  virtual Status subLayerAdd(EngineHandle engine, const SublayerRecord& sublayer,
                             SecurityDescriptor sd) = 0;
  virtual Status subLayerGetByKey(EngineHandle engine, const Guid& key, SublayerRecord* out) = 0;
  virtual Status subLayerDeleteByKey(EngineHandle engine, const Guid& key) = 0;
  virtual Status subLayerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                              std::uint32_t securityInfo,
                                              SecurityDescriptor* sd) = 0;

  virtual Status filterAdd(EngineHandle engine, const FilterRecord& filter, SecurityDescriptor sd,
                           std::uint64_t* id) = 0;
  virtual Status filterDeleteById(EngineHandle engine, std::uint64_t id) = 0;
  // Enumerates every filter (no template).
  virtual Status filterCreateEnumHandle(EngineHandle engine, EnumHandle* enumHandle) = 0;
  // Fetches up to `requested` filters; an empty batch ends the enumeration. The conditions of the
  // entries are not filled in.
  virtual Status filterEnum(EngineHandle engine, EnumHandle enumHandle, std::uint32_t requested,
                            std::vector<FilterRecord>* entries) = 0;
  virtual Status filterDestroyEnumHandle(EngineHandle engine, EnumHandle enumHandle) = 0;
  virtual Status filterGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                            std::uint32_t securityInfo, SecurityDescriptor* sd) = 0;

  virtual Status getAppIdFromFileName(const char16_t* fileName, AppIdBlob** appId) = 0;
  // FwpmFreeMemory0 for an application id.
  virtual void freeAppId(AppIdBlob* appId) = 0;
  // FwpmFreeMemory0 for a descriptor from the get-security-info functions.
  virtual void freeMemory(const void* block) = 0;

  // advapi32.
  virtual Status convertStringSecurityDescriptor(const char16_t* sddl, std::uint32_t revision,
                                                 SecurityDescriptor* sd) = 0;
  // LocalFree for a descriptor that convertStringSecurityDescriptor made.
  virtual void localFree(const void* block) = 0;
  virtual Status getSecurityDescriptorOwner(SecurityDescriptor sd, Sid* owner, bool* defaulted) = 0;
  virtual Status getSecurityDescriptorDacl(SecurityDescriptor sd, bool* present, Acl* dacl,
                                           bool* defaulted) = 0;
  virtual Status getSecurityDescriptorControl(SecurityDescriptor sd, std::uint16_t* control,
                                              std::uint32_t* revision) = 0;
  // The AceCount member of the ACL header.
  virtual std::uint32_t aclAceCount(Acl acl) = 0;
  virtual Status getAce(Acl acl, std::uint32_t index, AceView* ace) = 0;
  virtual bool isWellKnownSid(Sid sid, WellKnownSid type) = 0;

  // iphlpapi. With `adapters` null or *size too small, answers kBufferOverflow and the needed
  // size; otherwise fetches into a zeroed buffer of *size bytes.
  virtual Status getAdaptersAddresses(std::uint32_t family, std::uint32_t flags,
                                      std::uint32_t* size,
                                      std::vector<AdapterRecord>* adapters) = 0;
  virtual Status getIpForwardTable2(std::uint16_t family, std::vector<RouteRow>* rows) = 0;

  // kernel32: the system directory, read into a buffer of 260 characters.
  virtual Status getSystemDirectory(std::u16string* directory) = 0;
};

// Closes an engine session when it goes out of scope.
class EngineSession {
 public:
  EngineSession(WfpApi& api, EngineHandle engine) : api_(&api), engine_(engine) {}
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  ~EngineSession() {
    if (engine_ != nullptr) api_->engineClose(engine_);
  }
  EngineHandle get() const { return engine_; }
  EngineHandle release() { return std::exchange(engine_, nullptr); }

 private:
  WfpApi* api_;
  EngineHandle engine_;
};

// Destroys a filter enumeration handle when it goes out of scope.
class FilterEnumeration {
 public:
  FilterEnumeration(WfpApi& api, EngineHandle engine) : api_(&api), engine_(engine) {}
  FilterEnumeration(const FilterEnumeration&) = delete;
  FilterEnumeration& operator=(const FilterEnumeration&) = delete;
  ~FilterEnumeration() {
    if (handle_ != nullptr) api_->filterDestroyEnumHandle(engine_, handle_);
  }
  EnumHandle* out() { return &handle_; }
  EnumHandle get() const { return handle_; }

 private:
  WfpApi* api_;
  EngineHandle engine_;
  EnumHandle handle_ = nullptr;
};

// A block returned by the engine or by advapi32, released through `Free` when it goes out of
// scope.
template <class T, void (WfpApi::*Free)(T)>
class ReturnedBlock {
 public:
  explicit ReturnedBlock(WfpApi& api) : api_(&api) {}
  ReturnedBlock(const ReturnedBlock&) = delete;
  ReturnedBlock& operator=(const ReturnedBlock&) = delete;
  ~ReturnedBlock() { reset(); }
  T* out() {
    reset();
    return &block_;
  }
  T get() const { return block_; }
  void reset() {
    if (block_ != nullptr) (api_->*Free)(std::exchange(block_, nullptr));
  }

 private:
  WfpApi* api_;
  T block_ = nullptr;
};

using EngineSecurityDescriptor = ReturnedBlock<SecurityDescriptor, &WfpApi::freeMemory>;
using LocalSecurityDescriptor = ReturnedBlock<SecurityDescriptor, &WfpApi::localFree>;
using AppId = ReturnedBlock<AppIdBlob*, &WfpApi::freeAppId>;

}  // namespace quillmere::guard
