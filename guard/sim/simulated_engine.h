// A filtering engine kept in memory, answering the WfpApi seam as Windows would, for tests and for
// the library's build on machines without one.
//
// One SimulatedEngine is one machine's engine: its providers, sublayers and filters, with their
// security descriptors, outlive every session. Each SimulatedWfp is one process talking to it,
// with its own handles and its own default security for objects it adds without a descriptor.
// Sessions, read-write transactions (commit and abort, one writer at a time), enumeration in
// batches, application ids, security descriptors as SDDL, adapters and routes are modelled; so is
// fault injection: any status-returning call, chosen by its index or by its function's name and
// occurrence, can be made to fail with a chosen status. The engine also records faults of its
// caller's design (changes outside a transaction, memory freed twice or with the wrong function,
// handles of another process) and counts what is still open, so tests can prove nothing leaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wfp_api.h"
#include "wfp_types.h"

namespace quillmere::guard::sim {

// A security identifier: S-1-<authority>-<sub>-<sub>…
struct SimSid {
  std::uint64_t authority = 0;
  std::vector<std::uint32_t> subAuthorities;
  bool operator==(const SimSid&) const = default;
  std::string text() const;
};

struct SimAce {
  std::uint8_t type = kAccessAllowedAceType;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  SimSid sid;
  bool operator==(const SimAce&) const = default;
};

enum class DaclState { absent, null, present };

// The content of a security descriptor.
struct SimSecurity {
  std::optional<SimSid> owner;
  std::optional<SimSid> group;
  DaclState dacl = DaclState::absent;
  bool daclProtected = false;
  std::vector<SimAce> aces;
  bool operator==(const SimSecurity&) const = default;
  // Back to SDDL, with SIDs and rights in their short forms where they have one.
  std::string sddl() const;
};

// Parses the SDDL subset the guard and its tests need: O:, G:, D: with the P and AI flags or
// NO_ACCESS_CONTROL, and ACEs of type A, D, OA, OD with GA/GR/GW/GX/FA or hexadecimal rights and
// SIDs as short aliases (SY, BA, BU, WD, AU, LS, NS, CO) or S-1-… strings.
Status parseSddl(std::u16string_view text, SimSecurity* security);

template <class Record>
struct Stored {
  Record record;
  SimSecurity security;
  std::uint64_t dynamicSession = 0;  // the dynamic session that added it, 0 for none
  bool operator==(const Stored&) const = default;
};

// Every object of the engine.
struct Tables {
  std::map<Guid, Stored<ProviderRecord>> providers;
  std::map<Guid, Stored<SublayerRecord>> sublayers;
  std::map<std::uint64_t, Stored<FilterRecord>> filters;  // by filter id
  bool operator==(const Tables&) const = default;
};

// A readable account of the tables, for test failure messages.
std::string describe(const Tables& tables);

class SimulatedWfp;

class SimulatedEngine {
 public:
  // A block of memory handed to a caller (a security descriptor or an application id).
  struct Block;

  SimulatedEngine();
  ~SimulatedEngine();
  SimulatedEngine(const SimulatedEngine&) = delete;
  SimulatedEngine& operator=(const SimulatedEngine&) = delete;

  // --- state ---
  Tables committed() const;
  std::vector<FilterRecord> filters() const;  // committed, by id
  std::optional<SimSecurity> securityOfFilter(std::uint64_t id) const;
  std::optional<SimSecurity> securityOfProvider(const Guid& key) const;
  std::optional<SimSecurity> securityOfSublayer(const Guid& key) const;
  // A restart of the filtering engine: sessions end and only persistent objects remain.
  void restart();

  // --- what is still open ---
  std::size_t openSessions() const;
  std::size_t openTransactions() const;
  std::size_t openEnumerations() const;
  std::size_t outstandingBlocks() const;  // engine memory and LocalAlloc memory not freed
  std::vector<std::string> designFaults() const;
  void clearDesignFaults();

  // --- fault injection and the call log ---
  // Names of every status-returning call so far, in order (Windows function names).
  std::vector<std::string> calls() const;
  void clearCalls();
  // The call with this 1-based index in calls() (counting on from now) fails with `failure`.
  void failCall(std::size_t index, Status failure);
  // The nth call (1-based, counting from now) of the named function fails with `failure`.
  void failNthCallOf(std::string_view function, std::size_t nth, Status failure);
  void clearFaults();
  // Runs `action` just before the nth call (1-based, counting from now) of the named function,
  // as another process acting at that moment would; the action may call into the engine.
  void beforeNthCallOf(std::string_view function, std::size_t nth, std::function<void()> action);

  // --- the machine around the engine ---
  void setAdapters(std::vector<AdapterRecord> adapters);
  // The size GetAdaptersAddresses asks for (by default 448 bytes per adapter).
  void setAdapterBufferSize(std::optional<std::uint32_t> size);
  void setRoutes(std::vector<RouteRow> routes);
  // Replaces the route list by a question (the library's own build reads the real table).
  void setRouteSource(std::function<std::vector<RouteRow>()> source);
  void setSystemDirectory(std::u16string directory);
  // Files that exist, for FwpmGetAppIdFromFileName0 (compared without regard to case).
  void addFile(std::u16string path);
  // Replaces the file list by a question (the library's own build asks the real file system).
  void setFileExists(std::function<bool(const std::u16string&)> exists);
  // The application id the engine gives for a path: its NT device form, lower case, UTF-16LE
  // with the terminating zero.
  static std::vector<std::uint8_t> appIdFor(std::u16string_view path);

 private:
  friend class SimulatedWfp;
  struct Session;
  struct Enumeration;

  Status enter(const char* function);
  void designFault(std::string text);
  Session* session(const SimulatedWfp& process, EngineHandle engine, const char* function);
  Tables& readTables(Session& session);
  Status writeTables(Session& session, const char* function, Tables** tables);
  void closeSession(std::uint64_t id);
  void endProcess(const SimulatedWfp& process);
  const void* addBlock(std::unique_ptr<Block> block, bool local, const SimulatedWfp& process);
  Block* liveBlock(const void* pointer);
  void freeBlock(const void* pointer, bool local, const char* function);
  std::uint32_t neededAdapterSize() const;

  mutable std::recursive_mutex mutex_;
  Tables tables_;
  std::map<std::uint64_t, std::unique_ptr<Session>> sessions_;
  std::map<const void*, std::unique_ptr<Enumeration>> enumerations_;
  struct LiveBlock {
    std::unique_ptr<Block> block;
    bool local = false;
    const SimulatedWfp* process = nullptr;
  };
  std::map<const void*, LiveBlock> blocks_;
  std::uint64_t writer_ = 0;  // the session holding the read-write transaction
  std::uint64_t nextSession_ = 1;
  std::uint64_t nextFilterId_ = 1;
  std::uint64_t nextKey_ = 1;

  std::vector<std::string> calls_;
  std::map<std::string, std::size_t, std::less<>> callsByName_;
  std::map<std::size_t, Status> failAt_;
  std::map<std::pair<std::string, std::size_t>, Status, std::less<>> failNamed_;
  std::map<std::pair<std::string, std::size_t>, std::function<void()>, std::less<>> actions_;
  std::vector<std::string> designFaults_;

  std::vector<AdapterRecord> adapters_;
  std::optional<std::uint32_t> adapterBufferSize_;
  std::vector<RouteRow> routes_;
  std::function<std::vector<RouteRow>()> routeSource_;
  std::u16string systemDirectory_ = u"C:\\Windows\\system32";
  std::set<std::u16string> files_;
  std::function<bool(const std::u16string&)> fileExists_;
};

// One process's view of the engine: the WfpApi seam.
class SimulatedWfp final : public WfpApi {
 public:
  // Objects this process adds without a security descriptor get `defaultSddl`.
  explicit SimulatedWfp(SimulatedEngine& engine,
                        std::u16string defaultSddl = u"O:BAG:SYD:(A;;GA;;;BA)(A;;GA;;;SY)");
  ~SimulatedWfp() override;
  SimulatedWfp(const SimulatedWfp&) = delete;
  SimulatedWfp& operator=(const SimulatedWfp&) = delete;

  // The process ends: its sessions close (open transactions abort, dynamic objects go) and its
  // handles and memory are reclaimed.
  void terminate();

  Status engineOpen(std::uint32_t authnService, const SessionOptions& session,
                    EngineHandle* engine) override;
  Status engineClose(EngineHandle engine) override;
  Status transactionBegin(EngineHandle engine, std::uint32_t flags) override;
  Status transactionCommit(EngineHandle engine) override;
  Status transactionAbort(EngineHandle engine) override;
  Status providerAdd(EngineHandle engine, const ProviderRecord& provider,
                     SecurityDescriptor sd) override;
  Status providerGetByKey(EngineHandle engine, const Guid& key, ProviderRecord* out) override;
  Status providerDeleteByKey(EngineHandle engine, const Guid& key) override;
  Status providerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                      std::uint32_t securityInfo, SecurityDescriptor* sd) override;
  Status subLayerAdd(EngineHandle engine, const SublayerRecord& sublayer,
                     SecurityDescriptor sd) override;
  Status subLayerGetByKey(EngineHandle engine, const Guid& key, SublayerRecord* out) override;
  Status subLayerDeleteByKey(EngineHandle engine, const Guid& key) override;
  Status subLayerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                      std::uint32_t securityInfo, SecurityDescriptor* sd) override;
  Status filterAdd(EngineHandle engine, const FilterRecord& filter, SecurityDescriptor sd,
                   std::uint64_t* id) override;
  Status filterDeleteById(EngineHandle engine, std::uint64_t id) override;
  Status filterCreateEnumHandle(EngineHandle engine, EnumHandle* enumHandle) override;
  Status filterEnum(EngineHandle engine, EnumHandle enumHandle, std::uint32_t requested,
                    std::vector<FilterRecord>* entries) override;
  Status filterDestroyEnumHandle(EngineHandle engine, EnumHandle enumHandle) override;
  Status filterGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                    std::uint32_t securityInfo, SecurityDescriptor* sd) override;
  Status getAppIdFromFileName(const char16_t* fileName, AppIdBlob** appId) override;
  void freeAppId(AppIdBlob* appId) override;
  void freeMemory(const void* block) override;
  Status convertStringSecurityDescriptor(const char16_t* sddl, std::uint32_t revision,
                                         SecurityDescriptor* sd) override;
  void localFree(const void* block) override;
  Status getSecurityDescriptorOwner(SecurityDescriptor sd, Sid* owner, bool* defaulted) override;
  Status getSecurityDescriptorDacl(SecurityDescriptor sd, bool* present, Acl* dacl,
                                   bool* defaulted) override;
  Status getSecurityDescriptorControl(SecurityDescriptor sd, std::uint16_t* control,
                                      std::uint32_t* revision) override;
  std::uint32_t aclAceCount(Acl acl) override;
  Status getAce(Acl acl, std::uint32_t index, AceView* ace) override;
  bool isWellKnownSid(Sid sid, WellKnownSid type) override;
  Status getAdaptersAddresses(std::uint32_t family, std::uint32_t flags, std::uint32_t* size,
                              std::vector<AdapterRecord>* adapters) override;
  Status getIpForwardTable2(std::uint16_t family, std::vector<RouteRow>* rows) override;
  Status getSystemDirectory(std::u16string* directory) override;

 private:
  // What every call on a session opens with: the engine's lock, the call's entry (its line in the
  // call log and any fault injected for it) and the caller's own session; then `body` runs on that
  // session, still under the lock, and its status is the call's.
  template <class Body>
  Status inSession(EngineHandle engine, const char* function, Body&& body);
  // The same for a call that changes objects: `body` also gets the tables of the session's
  // read-write transaction.
  template <class Body>
  Status changing(EngineHandle engine, const char* function, Body&& body);
  Status getSecurityInfo(const char* function, EngineHandle engine, int kind, const Guid& key,
                         std::uint32_t securityInfo, SecurityDescriptor* sd);
  SimSecurity securityFor(SecurityDescriptor sd, const char* function, Status* result);

  SimulatedEngine& engine_;
  SimSecurity defaultSecurity_;
  bool ended_ = false;
};

}  // namespace quillmere::guard::sim
