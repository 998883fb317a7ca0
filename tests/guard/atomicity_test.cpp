// Atomicity: for each export and each call it makes, a failure of that call leaves the engine as it
// was before the export (compared whole), leaves the handle's lists alone, leaks nothing, and is
// what the export returns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "guard_fixture.h"

namespace quillmere::guard::testing {
namespace {

// Calls whose failure the guard ignores by design.
bool isIgnored(const std::string& function) {
  return function == "FwpmEngineClose0" || function == "FwpmFilterDestroyEnumHandle0" ||
         function == "GetAdaptersAddresses";  // the DHCP list keeps what it has
}

// A machine with the service's guard handle open, two DHCP servers and the engine file.
struct World {
  SimulatedEngine engine;
  SimulatedWfp service{engine, u"O:SYG:SYD:(A;;GA;;;SY)"};
  GuardHandle* guard = nullptr;

  World() {
    engine.addFile(kEnginePath);
    std::vector<std::uint8_t> dhcp(16, 0);
    dhcp[0] = 2;
    dhcp[4] = 10;
    dhcp[7] = 1;
    engine.setAdapters({{kAdapterDhcpEnabled, dhcp}, {kAdapterDhcpEnabled, dhcp}});
    guardOpen(service, &guard);
  }
  ~World() { guardClose(guard); }

  Status set(bool killSwitch, bool dnsProtection) {
    return guardSet(guard, kEnginePath, kServer, kPort, kUdp, kTunnelLuid, killSwitch,
                    dnsProtection);
  }
};

struct Scenario {
  const char* name;
  std::function<void(World&)> prepare;
  std::function<Status(World&)> run;
};

// A failed FwpmFilterDestroyEnumHandle0 leaves its enumeration to the session's end: nothing
// else can free it.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

void expectClean(World& world, bool enumerationMayStay = false) {
  EXPECT_EQ(world.engine.outstandingBlocks(), 0u);
  EXPECT_EQ(world.engine.openTransactions(), 0u);
  if (enumerationMayStay) {
    EXPECT_LE(world.engine.openEnumerations(), 1u);
    world.engine.clearDesignFaults();
    return;
  }
  EXPECT_EQ(world.engine.openEnumerations(), 0u);
  EXPECT_EQ(world.engine.designFaults(), std::vector<std::string>{});
}

class AtomicityTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(AtomicityTest, AFailureAtAnyCallLeavesTheEngineAsItWas) {
  const Scenario& scenario = GetParam();

  // A run without failures gives the calls to fail and the state after success.
  World dry;
  scenario.prepare(dry);
  dry.engine.clearCalls();
  ASSERT_EQ(scenario.run(dry), status::kSuccess);
  const std::vector<std::string> calls = dry.engine.calls();
  const sim::Tables succeeded = dry.engine.committed();
  std::size_t commit = calls.size();  // index of the (last) commit, if any
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "FwpmTransactionCommit0") commit = i;
  }
  expectClean(dry);

  for (std::size_t n = 1; n <= calls.size(); ++n) {
    const std::string& function = calls[n - 1];
    SCOPED_TRACE(::testing::Message() << "call " << n << ": " << function);
    World world;
    scenario.prepare(world);
    world.engine.clearCalls();
    const sim::Tables before = world.engine.committed();
    const auto holdBefore = world.guard->holdFilterIds;
    const auto policyBefore = world.guard->policyFilterIds;

    world.engine.failCall(n, kFailure);
    const Status result = scenario.run(world);

    if (isIgnored(function)) {
      EXPECT_EQ(result, status::kSuccess);
      if (function != "GetAdaptersAddresses") {
        EXPECT_EQ(world.engine.committed(), succeeded);
      }
    } else if (n - 1 > commit) {
      // After the commit (QmGuardHold's second collection): the new set stays, the failure is
      // returned and the handle keeps its former hold list.
      EXPECT_EQ(result, kFailure);
      EXPECT_EQ(world.engine.committed(), succeeded);
      EXPECT_EQ(world.guard->holdFilterIds, holdBefore);
      EXPECT_TRUE(world.guard->policyFilterIds.empty());
    } else {
      const Status expected = function == "ConvertStringSecurityDescriptorToSecurityDescriptorW"
                                  ? status::kInvalidSecurityDescriptor
                                  : kFailure;
      EXPECT_EQ(result, expected);
      EXPECT_EQ(world.engine.committed(), before) << "before:\n"
                                                  << sim::describe(before) << "after:\n"
                                                  << sim::describe(world.engine.committed());
      EXPECT_EQ(world.guard->holdFilterIds, holdBefore);
      EXPECT_EQ(world.guard->policyFilterIds, policyBefore);
    }
    expectClean(world, function == "FwpmFilterDestroyEnumHandle0");
  }
}

void nothing(World&) {}
void held(World& world) {
  ASSERT_EQ(guardHold(world.guard), status::kSuccess);
}
void protectedTunnel(World& world) {
  ASSERT_EQ(world.set(true, true), status::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Guard, AtomicityTest,
    ::testing::Values(
        Scenario{"HoldOnAnEmptyMachine", nothing, [](World& w) { return guardHold(w.guard); }},
        Scenario{"HoldOverAPolicySet", protectedTunnel,
                 [](World& w) { return guardHold(w.guard); }},
        Scenario{"SetKillSwitchAndDnsOverAHold", held, [](World& w) { return w.set(true, true); }},
        Scenario{"SetDnsOnlyOnAnEmptyMachine", nothing,
                 [](World& w) { return w.set(false, true); }},
        Scenario{"ReleaseThroughTheHandle", protectedTunnel,
                 [](World& w) { return guardRelease(w.service, w.guard); }},
        Scenario{"ReleaseThroughATemporarySession", held,
                 [](World& w) { return guardRelease(w.service, nullptr); }},
        Scenario{"OwnedCount", held,
                 [](World& w) {
                   std::uint32_t count = 0;
                   const Status result = guardOwnedCount(w.service, &count);
                   EXPECT_EQ(count, result == status::kSuccess ? 4u : 0u);
                   return result;
                 }},
        Scenario{"CheckPolicy", protectedTunnel,
                 [](World& w) { return guardCheckPolicy(w.guard); }}),
    [](const ::testing::TestParamInfo<Scenario>& scenario) { return scenario.param.name; });

}  // namespace
}  // namespace quillmere::guard::testing
