// Shared pieces of the guard tests: a machine with a simulated filtering engine, the service
// process that uses the guard, and other processes that change the engine behind its back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "simulated_engine.h"
#include "wfp_guard.h"

namespace quillmere::guard::testing {

using sim::SimulatedEngine;
using sim::SimulatedWfp;

// Builds records equal to the library's own provider, sublayer and block filter, and gives tests
// two ways into one SimulatedEngine: OtherProcess changes it through a session of its own, and
// GuardTest runs the guard on it through `service`. Once committed, a change from one side is
// visible to the other. Handles from open() are remembered, and TearDown closes them before it
// asks the engine about leaks and misuse.
inline constexpr char16_t kEnginePath[] = u"C:\\Program Files\\QuillmereVPN\\vpn-engine.exe";
inline constexpr std::uint32_t kServer = 0xC6336407;  // 198.51.100.7
inline constexpr std::uint16_t kPort = 1194;
inline constexpr std::uint8_t kUdp = 17;
inline constexpr std::uint64_t kTunnelLuid = 0x0006000001000007ull;
inline constexpr Status kFailure = status::kFwpTimeout;

inline std::vector<std::uint8_t> marker() {
  return {kOwnershipMarker.begin(), kOwnershipMarker.end()};
}

// The library's own objects, as another process could make look-alikes of them.
inline ProviderRecord ownProvider() {
  ProviderRecord provider;
  provider.providerKey = kProviderKey;
  provider.displayName = kStaticObjectName;
  provider.providerData = marker();
  return provider;
}

inline SublayerRecord ownSublayer() {
  SublayerRecord sublayer;
  sublayer.subLayerKey = kSublayerKey;
  sublayer.displayName = kStaticObjectName;
  sublayer.providerKey = kProviderKey;
  sublayer.providerData = marker();
  sublayer.weight = kSublayerWeight;
  return sublayer;
}

// filterKey and filterId keep their defaults here. A test that compares this record with an
// installed filter must first copy both from the installed one.
inline FilterRecord ownBlockFilter(const Guid& layerKey = layer::kAleAuthConnectV4) {
  FilterRecord filter;
  filter.displayName = kFilterName;
  filter.providerKey = kProviderKey;
  filter.providerData = marker();
  filter.layerKey = layerKey;
  filter.subLayerKey = kSublayerKey;
  filter.weight = Value::u64(kBlockWeight);
  // Bit 0x1 is the loopback flag of WFP, so the block leaves loopback traffic alone.
  filter.conditions = {{condition::kFlags, MatchType::flagsNoneSet, Value::u32(1)}};
  filter.actionType = kActionBlock;
  return filter;
}

// Another process on the machine, changing the engine through its own session.
class OtherProcess {
 public:
  // The default SDDL is what an object gets when it is added with a null descriptor. Its DACL has
  // no P flag, unlike the protected one the library puts on its objects.
  explicit OtherProcess(SimulatedEngine& engine,
                        std::u16string defaultSddl = u"O:BAG:BAD:(A;;GA;;;BA)(A;;GA;;;SY)")
      : api_(engine, std::move(defaultSddl)) {
    api_.engineOpen(kAuthnServiceWinNt, SessionOptions{}, &engine_);
  }

  // One transaction around `change`; committed when it succeeds.
  Status change(const std::function<Status(WfpApi&, EngineHandle)>& body) {
    // Success is 0, so a nonzero status returns here, before the body runs and with no transaction
    // to abort.
    if (Status s = api_.transactionBegin(engine_, 0)) return s;
    const Status result = body(api_, engine_);
    if (result != status::kSuccess) {
      // Without the abort a half-made change would keep the transaction open, and TearDown would
      // find it. The caller gets the body's status, not the abort's.
      api_.transactionAbort(engine_);
      return result;
    }
    return api_.transactionCommit(engine_);
  }

  Status addProvider(const ProviderRecord& provider, const char16_t* sddl = kObjectSddl) {
    return change([&](WfpApi& api, EngineHandle engine) {
      return withDescriptor(
          sddl, [&](SecurityDescriptor sd) { return api.providerAdd(engine, provider, sd); });
    });
  }

  Status addSublayer(const SublayerRecord& sublayer, const char16_t* sddl = kObjectSddl) {
    return change([&](WfpApi& api, EngineHandle engine) {
      return withDescriptor(
          sddl, [&](SecurityDescriptor sd) { return api.subLayerAdd(engine, sublayer, sd); });
    });
  }

  Status addFilter(const FilterRecord& filter, const char16_t* sddl = kObjectSddl,
                   std::uint64_t* id = nullptr) {
    return change([&](WfpApi& api, EngineHandle engine) {
      return withDescriptor(
          sddl, [&](SecurityDescriptor sd) { return api.filterAdd(engine, filter, sd, id); });
    });
  }

  SimulatedWfp& api() { return api_; }

 private:
  // Null SDDL: the engine's default for this process.
  Status withDescriptor(const char16_t* sddl,
                        const std::function<Status(SecurityDescriptor)>& body) {
    if (sddl == nullptr) return body(nullptr);
    // The wrapper lives until body returns, so the raw descriptor stays usable during the add
    // call.
    LocalSecurityDescriptor sd(api_);
    if (Status s = api_.convertStringSecurityDescriptor(sddl, kSddlRevision1, sd.out())) return s;
    return body(sd.get());
  }

  SimulatedWfp api_;
  // This handle belongs to api_; the simulated engine refuses a handle used through another
  // process's api.
  EngineHandle engine_ = nullptr;
};

// The service's process with the guard, on a fresh machine.
class GuardTest : public ::testing::Test {
 protected:
  // guardSet asks for the app id of this file and gives kFileNotFound when the engine does not
  // know it.
  GuardTest() { engine.addFile(kEnginePath); }

  void TearDown() override {
    for (GuardHandle* guard : handles_)
      guardClose(guard);
    handles_.clear();
    EXPECT_EQ(engine.outstandingBlocks(), 0u) << "returned memory not freed";
    EXPECT_EQ(engine.openEnumerations(), 0u);
    EXPECT_EQ(engine.openTransactions(), 0u);
    // Comparing with an empty list makes a failure print the recorded misuse messages.
    EXPECT_EQ(engine.designFaults(), std::vector<std::string>{});
  }

  // TearDown closes these handles, so a test must not close them too. A handle taken directly from
  // guardOpen has to be closed by the test itself.
  GuardHandle* open() {
    GuardHandle* guard = nullptr;
    EXPECT_EQ(guardOpen(service, &guard), status::kSuccess);
    handles_.push_back(guard);
    return guard;
  }

  // Pass 0 as tunnelLuid for a set without a tunnel.
  Status set(GuardHandle* guard, bool killSwitch, bool dnsProtection,
             std::uint64_t tunnelLuid = kTunnelLuid) {
    return guardSet(guard, kEnginePath, kServer, kPort, kUdp, tunnelLuid, killSwitch,
                    dnsProtection);
  }

  std::vector<std::uint64_t> filterIds() const {
    std::vector<std::uint64_t> ids;
    for (const FilterRecord& filter : engine.filters())
      ids.push_back(filter.filterId);
    return ids;
  }

  Status ownedCount(std::uint32_t* count) { return guardOwnedCount(service, count); }

  SimulatedEngine engine;
  // Declared after engine because it is built on it, and therefore destroyed before it.
  SimulatedWfp service{engine, u"O:SYG:SYD:(A;;GA;;;SY)(A;;GA;;;BA)"};

 private:
  std::vector<GuardHandle*> handles_;
};

}  // namespace quillmere::guard::testing
