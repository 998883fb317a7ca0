// The guard's filtering half against the simulated engine: what each export installs, how it
// recognises its own objects, and how it refuses objects that are not exactly its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "guard_fixture.h"

namespace quillmere::guard::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs the guard's functions against the simulated engine and compares committed tables, filter
// ids and statuses afterwards. A handle keeps two id lists, holdFilterIds and policyFilterIds;
// hold and set fill one and empty the other, and the checks compare a list with the filters the
// library owns in the engine. Small builders such as offTunnel() and app() spell out expected
// conditions. The DamagedMachineTest cases have OtherProcess install look-alike objects first,
// then expect one status from the inspecting functions and unchanged tables.
const std::string kOwnSddl = "O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)";

FilterCondition notLoopback() {
  return {condition::kFlags, MatchType::flagsNoneSet, Value::u32(1)};
}
// Matches traffic whose local interface is not the tunnel, so a block with this condition spares
// the tunnel itself.
FilterCondition offTunnel() {
  return {condition::kIpLocalInterface, MatchType::notEqual, Value::u64(kTunnelLuid)};
}
// The empty value stands for traffic without a local interface. Sets with a tunnel carry separate
// blocks for it beside the offTunnel() ones.
FilterCondition noInterface() {
  return {condition::kIpLocalInterface, MatchType::equal, Value::empty()};
}
FilterCondition equal(const Guid& field, Value value) {
  return {field, MatchType::equal, std::move(value)};
}
FilterCondition app(std::u16string_view path) {
  return equal(condition::kAleAppId, Value::blob(SimulatedEngine::appIdFor(path)));
}

// A DHCPv4 server socket address as GetAdaptersAddresses gives it.
std::vector<std::uint8_t> sockaddrIn(std::uint32_t address, std::uint16_t family = kAfInet) {
  std::vector<std::uint8_t> bytes(16, 0);
  bytes[0] = static_cast<std::uint8_t>(family & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(family >> 8);
  bytes[4] = static_cast<std::uint8_t>(address >> 24);
  bytes[5] = static_cast<std::uint8_t>(address >> 16);
  bytes[6] = static_cast<std::uint8_t>(address >> 8);
  bytes[7] = static_cast<std::uint8_t>(address);
  return bytes;
}

TEST_F(GuardTest, OpenRejectsANullPlaceAndClearsThePlaceOnFailure) {
  EXPECT_EQ(guardOpen(service, nullptr), status::kInvalidParameter);

  engine.failNthCallOf("FwpmEngineOpen0", 1, kFailure);
  // A non-null start value, never dereferenced, so the null below proves that the failed open
  // cleared the place.
  GuardHandle* guard = reinterpret_cast<GuardHandle*>(this);
  EXPECT_EQ(guardOpen(service, &guard), kFailure);
  EXPECT_EQ(guard, nullptr);
  EXPECT_EQ(engine.openSessions(), 0u);

  guardClose(nullptr);  // ignored
}

TEST_F(GuardTest, ReleaseOnAnEmptyMachineCommitsAnEmptyTransaction) {
  // A null handle is allowed: the release opens a session of its own and closes it at the end,
  // which the first and last recorded calls show.
  EXPECT_EQ(guardRelease(service, nullptr), status::kSuccess);
  const auto calls = engine.calls();
  EXPECT_EQ(calls.front(), "FwpmEngineOpen0");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FwpmTransactionCommit0"), calls.end());
  EXPECT_EQ(calls.back(), "FwpmEngineClose0");
  EXPECT_EQ(engine.committed(), sim::Tables{});
  EXPECT_EQ(engine.openSessions(), 0u);
}

TEST_F(GuardTest, HoldInstallsTheStaticObjectsAndFourBlockFilters) {
  GuardHandle* guard = open();
  ASSERT_EQ(guardHold(guard), status::kSuccess);

  const sim::Tables tables = engine.committed();
  ASSERT_EQ(tables.providers.size(), 1u);
  const auto& provider = tables.providers.at(kProviderKey);
  EXPECT_EQ(provider.record, ownProvider());
  EXPECT_EQ(provider.security.sddl(), kOwnSddl);
  ASSERT_EQ(tables.sublayers.size(), 1u);
  const auto& sublayer = tables.sublayers.at(kSublayerKey);
  EXPECT_EQ(sublayer.record, ownSublayer());
  EXPECT_EQ(sublayer.security.sddl(), kOwnSddl);

  std::vector<Guid> layers;
  for (const auto& [id, filter] : tables.filters) {
    FilterRecord expected = ownBlockFilter(filter.record.layerKey);
    // The key and id differ from filter to filter, so they are copied from the installed filter.
    // The other fields must equal the library's block filter.
    expected.filterKey = filter.record.filterKey;
    expected.filterId = id;
    EXPECT_EQ(filter.record, expected);
    EXPECT_EQ(filter.security.sddl(), kOwnSddl);
    layers.push_back(filter.record.layerKey);
  }
  // This compares order as well as content: one filter per guarded layer, in the order of
  // kGuardedLayers.
  EXPECT_THAT(layers, ElementsAreArray(kGuardedLayers));
  EXPECT_EQ(guardCheckHold(guard), status::kSuccess);
  EXPECT_EQ(guardCheckPolicy(guard), status::kInvalidData);  // no policy set through this handle
}

TEST_F(GuardTest, HoldTwiceLeavesFourFiltersWithNewIds) {
  GuardHandle* guard = open();
  ASSERT_EQ(guardHold(guard), status::kSuccess);
  const auto first = filterIds();
  ASSERT_EQ(guardHold(guard), status::kSuccess);
  const auto second = filterIds();

  ASSERT_EQ(second.size(), 4u);
  // No id of the first hold may remain. The second hold replaced the filters rather than keeping
  // those that already fitted.
  for (std::uint64_t id : second) {
    EXPECT_EQ(std::find(first.begin(), first.end(), id), first.end());
  }
  EXPECT_EQ(guardCheckHold(guard), status::kSuccess);
  std::uint32_t count = 99;
  EXPECT_EQ(ownedCount(&count), status::kSuccess);
  EXPECT_EQ(count, 4u);
}

TEST_F(GuardTest, SetAfterHoldMovesTheHandleFromTheHoldListToThePolicyList) {
  GuardHandle* guard = open();
  ASSERT_EQ(guardHold(guard), status::kSuccess);
  ASSERT_EQ(set(guard, true, true), status::kSuccess);

  EXPECT_EQ(guardCheckHold(guard), status::kInvalidData);
  EXPECT_EQ(guardCheckPolicy(guard), status::kSuccess);
  // The handle's list must match the installed ids in number and order.
  EXPECT_EQ(guard->policyFilterIds, filterIds());
  EXPECT_THAT(guard->holdFilterIds, IsEmpty());

  // The way back works alike: a hold after a set drops the policy list and fills the hold list.
  ASSERT_EQ(guardHold(guard), status::kSuccess);
  EXPECT_EQ(guardCheckPolicy(guard), status::kInvalidData);
  EXPECT_EQ(guardCheckHold(guard), status::kSuccess);
}

TEST_F(GuardTest, ChecksFailOnceAnotherHandleOrProcessHasReplacedTheSet) {
  GuardHandle* first = open();
  ASSERT_EQ(set(first, true, false), status::kSuccess);
  GuardHandle* second = open();
  ASSERT_EQ(guardHold(second), status::kSuccess);
  // The second handle's hold removed the filters that the first handle's list names, so the first
  // handle no longer describes what is installed.
  EXPECT_EQ(guardCheckPolicy(first), status::kInvalidData);
  EXPECT_EQ(guardCheckHold(second), status::kSuccess);

  // Another process running the library (same keys, same marker) replaces it again.
  SimulatedWfp otherService(engine, u"O:SYG:SYD:(A;;GA;;;SY)");
  GuardHandle* foreign = nullptr;
  ASSERT_EQ(guardOpen(otherService, &foreign), status::kSuccess);
  // Protocol 6 is TCP, and the LUID 0 makes this a set without a tunnel.
  ASSERT_EQ(guardSet(foreign, kEnginePath, kServer, kPort, 6, 0, true, true), status::kSuccess);
  EXPECT_EQ(guardCheckHold(second), status::kInvalidData);
  EXPECT_EQ(guardCheckPolicy(foreign), status::kSuccess);
  // otherService is a local object and is gone before TearDown runs, so its handle has to be
  // closed here.
  guardClose(foreign);
}

TEST_F(GuardTest, InstalledObjectsOutliveTheHandleAndTheProcess) {
  {
    // The inner scope destroys this process object after its handle is closed, so what the count
    // finds below lives in the engine alone.
    SimulatedWfp earlierService(engine, u"O:SYG:SYD:(A;;GA;;;SY)");
    GuardHandle* guard = nullptr;
    ASSERT_EQ(guardOpen(earlierService, &guard), status::kSuccess);
    ASSERT_EQ(guardHold(guard), status::kSuccess);
    guardClose(guard);
  }  // the process ends
  std::uint32_t count = 0;
  EXPECT_EQ(ownedCount(&count), status::kSuccess);
  EXPECT_EQ(count, 4u);

  // A fresh handle has no lists of its own, and a release removes everything.
  GuardHandle* guard = open();
  // The four filters are installed and valid, yet the check fails because this handle never put
  // them there.
  EXPECT_EQ(guardCheckHold(guard), status::kInvalidData);
  EXPECT_EQ(guardRelease(service, guard), status::kSuccess);
  EXPECT_EQ(engine.committed(), sim::Tables{});
}

TEST_F(GuardTest, NothingSurvivesARestartOfTheFilteringEngine) {
  // Opened without open(), so that it can be closed before the restart and TearDown does not close
  // it again.
  GuardHandle* guard = nullptr;
  ASSERT_EQ(guardOpen(service, &guard), status::kSuccess);
  ASSERT_EQ(set(guard, true, true), status::kSuccess);
  guardClose(guard);
  engine.restart();
  EXPECT_EQ(engine.committed(), sim::Tables{});
}

TEST_F(GuardTest, ReleaseKeepsTheHandleListsAndFailsOverAForeignFilterInTheSublayer) {
  GuardHandle* guard = open();
  ASSERT_EQ(set(guard, false, true), status::kSuccess);
  const auto policy = guard->policyFilterIds;

  // Another provider's filter inside the library's sublayer cannot be removed by it.
  OtherProcess other(engine);
  const Guid foreignProvider{0x0f0f0f0f, 1, 2, {3}};
  ProviderRecord provider;
  provider.providerKey = foreignProvider;
  provider.displayName = u"other";
  ASSERT_EQ(other.addProvider(provider), status::kSuccess);
  // The intruder looks like the library's block filter except for its provider and its missing
  // marker. It sits in the library's sublayer and thereby keeps that sublayer in use.
  FilterRecord intruder = ownBlockFilter();
  intruder.providerKey = foreignProvider;
  intruder.providerData.clear();
  ASSERT_EQ(other.addFilter(intruder), status::kSuccess);

  const sim::Tables before = engine.committed();
  // The sublayer cannot be deleted while the intruder refers to it, so the release fails as a
  // whole. The library's own filters stay installed too, and the handle keeps its list because
  // that list is still true.
  EXPECT_EQ(guardRelease(service, guard), status::kFwpInUse);
  EXPECT_EQ(engine.committed(), before);
  EXPECT_EQ(guard->policyFilterIds, policy);
  EXPECT_EQ(guardCheckPolicy(guard), status::kSuccess);  // the foreign filter is not owned
}

TEST_F(GuardTest, InvalidArgumentsTouchNothing) {
  GuardHandle* guard = open();
  // Drops the calls made by open(), so the empty list below means that the refused functions never
  // reached the engine.
  engine.clearCalls();
  struct Case {
    const char* what;
    GuardHandle* guard;
    const char16_t* path;
    std::uint32_t address;
    std::uint16_t port;
    std::uint8_t protocol;
  };
  const Case cases[] = {
      {"protocol 1", guard, kEnginePath, kServer, kPort, 1},
      {"address 0", guard, kEnginePath, 0, kPort, kUdp},
      {"port 0", guard, kEnginePath, kServer, 0, kUdp},
      {"no path", guard, nullptr, kServer, kPort, kUdp},
      {"no handle", nullptr, kEnginePath, kServer, kPort, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guardSet(c.guard, c.path, c.address, c.port, c.protocol, kTunnelLuid, true, true),
              status::kInvalidParameter)
        << c.what;
  }
  // A null handle gives kInvalidParameter from hold and set but kInvalidHandle from the two
  // checks.
  EXPECT_EQ(guardHold(nullptr), status::kInvalidParameter);
  EXPECT_EQ(guardCheckHold(nullptr), status::kInvalidHandle);
  EXPECT_EQ(guardCheckPolicy(nullptr), status::kInvalidHandle);
  EXPECT_EQ(guardOwnedCount(service, nullptr), status::kInvalidParameter);
  EXPECT_THAT(engine.calls(), IsEmpty());

  // A missing engine file fails before any transaction.
  EXPECT_EQ(guardSet(guard, u"C:\\missing.exe", kServer, kPort, kUdp, 0, true, false),
            status::kFileNotFound);
  // The app id is looked up before anything else, so a missing file costs one call and leaves no
  // transaction to undo.
  EXPECT_THAT(engine.calls(), ElementsAre("FwpmGetAppIdFromFileName0"));
}

// Filters of QmGuardSet per layer for every combination of kill switch (K), DNS protection (D)
// and tunnel LUID (L), with two DHCP servers besides the broadcast address.
TEST_F(GuardTest, SetInstallsTheFilterCountsOfEachCombination) {
  engine.setAdapters({{kAdapterDhcpEnabled, sockaddrIn(0x0A000001)},
                      {kAdapterDhcpEnabled, sockaddrIn(0xC0A80101)}});
  struct Case {
    bool k, d, l;
    std::size_t connect4, accept4, connect6, accept6;
  };
  // With the kill switch alone, V4 connect holds one engine permit, three DHCP permits and one
  // block, 5 in all; V4 accept needs a single DHCP permit, so 3. A tunnel adds the block for
  // traffic without an interface, giving 6 and 4. DNS protection alone gives one block per port,
  // 2, doubled to 4 by a tunnel, and adds nothing once the kill switch is on. IPv6 is blocked in
  // all eight rows.
  const Case cases[] = {
      {false, false, false, 0, 0, 1, 1}, {false, false, true, 0, 0, 2, 2},
      {false, true, false, 2, 2, 1, 1},  {false, true, true, 4, 4, 2, 2},
      {true, false, false, 5, 3, 1, 1},  {true, false, true, 6, 4, 2, 2},
      {true, true, false, 5, 3, 1, 1},   {true, true, true, 6, 4, 2, 2},
  };
  GuardHandle* guard = open();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "K=" << c.k << " D=" << c.d << " L=" << c.l);
    // One handle serves all the rows, because a set replaces the filters of the one before it.
    ASSERT_EQ(set(guard, c.k, c.d, c.l ? kTunnelLuid : 0), status::kSuccess);
    auto count = [&](const Guid& layerKey) {
      const auto filters = engine.filters();
      return static_cast<std::size_t>(std::count_if(
          filters.begin(), filters.end(), [&](const auto& f) { return f.layerKey == layerKey; }));
    };
    EXPECT_EQ(count(layer::kAleAuthConnectV4), c.connect4);
    EXPECT_EQ(count(layer::kAleAuthRecvAcceptV4), c.accept4);
    EXPECT_EQ(count(layer::kAleAuthConnectV6), c.connect6);
    EXPECT_EQ(count(layer::kAleAuthRecvAcceptV6), c.accept6);
    EXPECT_EQ(guardCheckPolicy(guard), status::kSuccess);
  }
}

// With the kill switch and a tunnel the set holds 11 filters besides one per DHCP address (the
// broadcast address and one per adapter). A set the collection could not inspect again (more than
// 128 owned filters) is refused before its commit, and the installed filters stay as they were.
TEST_F(GuardTest, SetRefusesMoreFiltersThanACollectionAccepts) {
  // 116 adapters give 11 + 1 + 116 = 128 filters, exactly the limit; 117 give 129, one too many.
  for (const std::size_t adapters : {std::size_t{116}, std::size_t{117}}) {
    SCOPED_TRACE(adapters);
    std::vector<AdapterRecord> list;
    for (std::size_t i = 0; i < adapters; ++i)
      list.push_back({kAdapterDhcpEnabled, sockaddrIn(0x0A000001 + static_cast<std::uint32_t>(i))});
    engine.setAdapters(list);
    GuardHandle* guard = open();
    // The hold comes first so that a refused set has something to leave in place: its four filters
    // and the handle's hold list.
    ASSERT_EQ(guardHold(guard), status::kSuccess);
    const Status result = set(guard, true, true, kTunnelLuid);
    if (adapters == 116) {
      ASSERT_EQ(result, status::kSuccess);
      EXPECT_EQ(engine.filters().size(), 128u);
      EXPECT_EQ(guardCheckPolicy(guard), status::kSuccess);
    } else {
      EXPECT_EQ(result, status::kInvalidOwnedFilter);
      EXPECT_EQ(engine.filters().size(), 4u);
      EXPECT_EQ(guardCheckHold(guard), status::kSuccess);
    }
    // Empties the engine, so the second round does not start with the filters of the first.
    EXPECT_EQ(guardRelease(service, guard), status::kSuccess);
    EXPECT_THAT(engine.filters(), IsEmpty());
  }
}

TEST_F(GuardTest, SetWithKillSwitchOnlyAndNoDhcpAdapterInstallsEightFilters) {
  GuardHandle* guard = open();
  // Three filters go to V4 connect (engine permit, DHCP permit, block), three to V4 accept and one
  // to each V6 layer, 8 in all. With a LUID of 0 there are no blocks for traffic without an
  // interface.
  ASSERT_EQ(set(guard, true, false, 0), status::kSuccess);
  const auto filters = engine.filters();
  ASSERT_EQ(filters.size(), 8u);
  // The connect layer's DHCP permit goes to the limited broadcast address.
  EXPECT_EQ(filters[1].conditions.back(),
            equal(condition::kIpRemoteAddress, Value::u32(0xFFFFFFFF)));
}

TEST_F(GuardTest, KillSwitchFiltersCarryTheirConditionsInTableOrder) {
  engine.setAdapters({{kAdapterDhcpEnabled, sockaddrIn(0x0A000001)}});
  GuardHandle* guard = open();
  ASSERT_EQ(set(guard, true, true), status::kSuccess);
  const std::u16string svchost = u"C:\\Windows\\system32\\svchost.exe";
  // Both V4 and V6 filters start with these two conditions when a tunnel is set, the permits
  // included; the interface-less blocks replace the second one.
  const std::vector<FilterCondition> base{notLoopback(), offTunnel()};
  auto with = [&](std::vector<FilterCondition> extra) {
    std::vector<FilterCondition> all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // A DHCP permit needs the service host's app id, UDP (17), client port 68 and server port 67
  // together.
  const std::vector<FilterCondition> dhcp{app(svchost),
                                          equal(condition::kIpProtocol, Value::u8(17)),
                                          equal(condition::kIpLocalPort, Value::u16(68)),
                                          equal(condition::kIpRemotePort, Value::u16(67))};
  // On the connect layer each server gets a permit with its address as the last condition. The
  // accept layer has one DHCP permit without an address.
  auto dhcpTo = [&](std::uint32_t address) {
    auto all = with(dhcp);
    all.push_back(equal(condition::kIpRemoteAddress, Value::u32(address)));
    return all;
  };
  const auto enginePermit =
      with({app(kEnginePath), equal(condition::kIpRemoteAddress, Value::u32(kServer)),
            equal(condition::kIpRemotePort, Value::u16(kPort)),
            equal(condition::kIpProtocol, Value::u8(kUdp))});
  const std::vector<FilterCondition> interfaceLess{notLoopback(), noInterface()};
  struct Expected {
    Guid layerKey;
    std::uint32_t action;
    std::vector<FilterCondition> conditions;
  };
  // Within a layer the permits come before the blocks. DNS protection is on here, yet no filter
  // for a DNS port appears, because the kill switch's blocks already cover that traffic off the
  // tunnel.
  const std::vector<Expected> expected{
      {layer::kAleAuthConnectV4, kActionPermit, enginePermit},
      {layer::kAleAuthConnectV4, kActionPermit, dhcpTo(0xFFFFFFFF)},
      {layer::kAleAuthConnectV4, kActionPermit, dhcpTo(0x0A000001)},
      {layer::kAleAuthConnectV4, kActionBlock, base},
      {layer::kAleAuthConnectV4, kActionBlock, interfaceLess},
      {layer::kAleAuthRecvAcceptV4, kActionPermit, enginePermit},
      {layer::kAleAuthRecvAcceptV4, kActionPermit, with(dhcp)},
      {layer::kAleAuthRecvAcceptV4, kActionBlock, base},
      {layer::kAleAuthRecvAcceptV4, kActionBlock, interfaceLess},
      {layer::kAleAuthConnectV6, kActionBlock, base},
      {layer::kAleAuthConnectV6, kActionBlock, interfaceLess},
      {layer::kAleAuthRecvAcceptV6, kActionBlock, base},
      {layer::kAleAuthRecvAcceptV6, kActionBlock, interfaceLess},
  };
  const auto filters = engine.filters();
  ASSERT_EQ(filters.size(), expected.size());
  for (std::size_t i = 0; i < filters.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "filter " << i);
    EXPECT_EQ(filters[i].layerKey, expected[i].layerKey);
    EXPECT_EQ(filters[i].actionType, expected[i].action);
    // Within a sublayer WFP looks at higher weights first, so the weight decides whether a permit
    // or a block wins when both match.
    EXPECT_EQ(filters[i].weight,
              Value::u64(expected[i].action == kActionPermit ? kPermitWeight : kBlockWeight));
    // The conditions are compared as ordered lists, so a change of order fails here even if the
    // filter would match the same traffic.
    EXPECT_EQ(filters[i].conditions, expected[i].conditions);
    EXPECT_EQ(filters[i].displayName, kFilterName);
    EXPECT_EQ(filters[i].flags, 0u);
    EXPECT_EQ(engine.securityOfFilter(filters[i].filterId)->sddl(), kOwnSddl);
  }
}

TEST_F(GuardTest, DnsProtectionWithoutKillSwitchBlocksBothPortsOnAndOffTheInterface) {
  GuardHandle* guard = open();
  ASSERT_EQ(set(guard, false, true), status::kSuccess);
  std::vector<std::vector<FilterCondition>> connect4;
  for (const FilterRecord& filter : engine.filters()) {
    // The conditions are gathered for V4 connect alone, but the action is checked on the filters
    // of the other layers as well: without the kill switch nothing needs a permit.
    if (filter.layerKey == layer::kAleAuthConnectV4) connect4.push_back(filter.conditions);
    EXPECT_EQ(filter.actionType, kActionBlock);
  }
  // Port 53 is plain DNS and 853 is DNS over TLS. Two ports times two interface cases, off the
  // tunnel and without an interface, give four blocks. None has a protocol condition, so UDP and
  // TCP are both covered.
  EXPECT_THAT(
      connect4,
      ElementsAre(
          ElementsAre(notLoopback(), offTunnel(), equal(condition::kIpRemotePort, Value::u16(53))),
          ElementsAre(notLoopback(), offTunnel(), equal(condition::kIpRemotePort, Value::u16(853))),
          ElementsAre(notLoopback(), noInterface(),
                      equal(condition::kIpRemotePort, Value::u16(53))),
          ElementsAre(notLoopback(), noInterface(),
                      equal(condition::kIpRemotePort, Value::u16(853)))));
}

TEST_F(GuardTest, DhcpServersComeFromDhcpEnabledAdaptersOnly) {
  SimulatedWfp& api = service;
  EXPECT_THAT(listDhcpServers(api), ElementsAre(0xFFFFFFFFu));  // no adapter: ERROR_NO_DATA

  std::vector<std::uint8_t> shortAddress = sockaddrIn(0x0A000009);
  // Eight bytes still contain the whole address, at offsets 4 to 7, but the entry is ignored
  // because it is shorter than a full sockaddr_in.
  shortAddress.resize(8);
  // Of the seven adapters, the first and the last contribute a server. The last also shows that
  // other flag bits do not matter and that a repeated address is listed twice.
  engine.setAdapters({
      {kAdapterDhcpEnabled, sockaddrIn(0x0A000001)},
      {0, sockaddrIn(0x0A000002)},                            // not DHCP-enabled
      {kAdapterDhcpEnabled, {}},                              // no server
      {kAdapterDhcpEnabled, shortAddress},                    // too short
      {kAdapterDhcpEnabled, sockaddrIn(0x0A000003, 23)},      // not IPv4
      {kAdapterDhcpEnabled, sockaddrIn(0)},                   // address 0
      {kAdapterDhcpEnabled | 0x100, sockaddrIn(0x0A000001)},  // duplicates stay
  });
  EXPECT_THAT(listDhcpServers(api), ElementsAre(0xFFFFFFFFu, 0x0A000001u, 0x0A000001u));

  // One byte over the largest accepted buffer. The adapters are then ignored, while the broadcast
  // address stays.
  engine.setAdapterBufferSize(kMaxAdapterBuffer + 1);
  EXPECT_THAT(listDhcpServers(api), ElementsAre(0xFFFFFFFFu));
  engine.setAdapterBufferSize(std::nullopt);
  // A failing lookup is not passed on as an error: it costs the adapters' servers, and the caller
  // still gets the broadcast address.
  engine.failNthCallOf("GetAdaptersAddresses", 2, kFailure);
  EXPECT_THAT(listDhcpServers(api), ElementsAre(0xFFFFFFFFu));
}

TEST_F(GuardTest, HoldReportsOtherFiltersAppearingAfterItsCommit) {
  GuardHandle* guard = open();
  ASSERT_EQ(guardHold(guard), status::kSuccess);
  const auto held = guard->holdFilterIds;
  // A made-up policy id, there to show that the policy list is emptied although the hold reports
  // an error.
  guard->policyFilterIds = {99};

  // Between the commit and the second collection (its enumeration is the export's second one),
  // another process adds a filter of the library's shape.
  OtherProcess other(engine);
  // The earlier hold enumerated filters as well, so the recorded calls are cleared before the hook
  // is set for the second enumeration of the hold below.
  engine.clearCalls();
  engine.beforeNthCallOf("FwpmFilterCreateEnumHandle0", 2,
                         [&] { ASSERT_EQ(other.addFilter(ownBlockFilter()), status::kSuccess); });
  // The commit had already succeeded, but the second look finds five owned filters where the hold
  // installed four.
  EXPECT_EQ(guardHold(guard), status::kInvalidData);
  EXPECT_EQ(engine.filters().size(), 5u);  // the four new ones stay installed, with the intruder
  EXPECT_EQ(guard->holdFilterIds, held);   // the former list is kept
  EXPECT_THAT(guard->policyFilterIds, IsEmpty());
  // The list kept from the first hold names filters that the second one replaced, so this check
  // cannot pass until a new hold succeeds.
  EXPECT_EQ(guardCheckHold(guard), status::kInvalidData);
}

// States of the machine in which objects carry the library's keys but are not its own, and the
// status every inspecting export gives for them.
struct Damage {
  const char* name;
  std::function<void(OtherProcess&)> make;
  Status expected;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Damage& damage, std::ostream* out) {
  *out << damage.name;
}

class DamagedMachineTest : public GuardTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedMachineTest, EveryInspectingExportRefusesAndChangesNothing) {
  OtherProcess other(engine);
  GetParam().make(other);
  const Status expected = GetParam().expected;
  // Taken after the damage is done, so the comparison at the end covers the look-alike objects
  // too.
  const sim::Tables before = engine.committed();

  GuardHandle* guard = open();
  // Filled by hand because empty lists would make the checks fail on their own. The status of the
  // damaged objects has to come first, ahead of any comparison of ids.
  guard->holdFilterIds = {1, 2, 3, 4};
  guard->policyFilterIds = {5};
  EXPECT_EQ(guardHold(guard), expected);
  EXPECT_EQ(set(guard, true, true), expected);
  EXPECT_EQ(guardRelease(service, guard), expected);
  EXPECT_EQ(guardRelease(service, nullptr), expected);
  // A nonzero start value, so the 0 afterwards shows that the place is written even when the call
  // fails.
  std::uint32_t count = 7;
  EXPECT_EQ(ownedCount(&count), expected);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(guardCheckHold(guard), expected);
  EXPECT_EQ(guardCheckPolicy(guard), expected);
  EXPECT_EQ(engine.committed(), before) << sim::describe(engine.committed());
}

// Starts from an exact copy of the library's provider, so whatever `change` alters is the one
// reason for a refusal. sublayerWith() does the same for sublayers.
ProviderRecord providerWith(const std::function<void(ProviderRecord&)>& change) {
  ProviderRecord provider = ownProvider();
  change(provider);
  return provider;
}

SublayerRecord sublayerWith(const std::function<void(SublayerRecord&)>& change) {
  SublayerRecord sublayer = ownSublayer();
  change(sublayer);
  return sublayer;
}

// The library's own static objects, made by another process.
void ownStatics(OtherProcess& other) {
  // The provider has to come first, because the engine refuses a sublayer that names an unknown
  // provider.
  ASSERT_EQ(other.addProvider(ownProvider()), status::kSuccess);
  ASSERT_EQ(other.addSublayer(ownSublayer()), status::kSuccess);
}

// The default descriptor equals the library's own, so a case that leaves `sddl` out tests the
// record and not its security.
void addOwnFilter(OtherProcess& other, const std::function<void(FilterRecord&)>& change,
                  const char16_t* sddl = kObjectSddl) {
  FilterRecord filter = ownBlockFilter();
  change(filter);
  ASSERT_EQ(other.addFilter(filter, sddl), status::kSuccess);
}

const Guid kForeignSublayer{0x5ab1a7e5, 7, 7, {7}};

// Most cases spoil a single property and leave the rest as the library would make it, which ties
// the expected status to that property. The statuses fall into groups: foreign provider, bad
// descriptor, denied access, foreign sublayer and invalid owned filter.
INSTANTIATE_TEST_SUITE_P(
    Guard, DamagedMachineTest,
    ::testing::Values(
        Damage{"SublayerWithoutProvider",
               [](OtherProcess& o) {
                 // The provider key is cleared because the engine would not accept a sublayer that
                 // names a missing provider.
                 ASSERT_EQ(o.addSublayer(sublayerWith([](auto& s) { s.providerKey.reset(); })),
                           status::kSuccess);
               },
               status::kSublayerWithoutProvider},
        Damage{"ProviderWithoutSublayer",
               [](OtherProcess& o) { ASSERT_EQ(o.addProvider(ownProvider()), status::kSuccess); },
               status::kFwpSublayerNotFound},
        Damage{"ProviderWithOtherData",
               [](OtherProcess& o) {
                 // One changed byte in the marker is enough to make the provider foreign, although
                 // its key and name still fit.
                 ASSERT_EQ(o.addProvider(providerWith([](auto& p) { p.providerData[14] = 2; })),
                           status::kSuccess);
               },
               status::kForeignProvider},
        Damage{"ProviderWithServiceName",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(providerWith([](auto& p) { p.serviceName = u"svc"; })),
                           status::kSuccess);
               },
               status::kForeignProvider},
        Damage{"PersistentProvider",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(providerWith([](auto& p) { p.flags = 1; })),
                           status::kSuccess);
               },
               status::kForeignProvider},
        Damage{"ProviderOwnedByUsers",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(ownProvider(), u"O:BUG:SYD:P(A;;GA;;;SY)"),
                           status::kSuccess);
               },
               status::kInvalidSecurityDescriptor},
        Damage{"ProviderWithUnprotectedDacl",
               [](OtherProcess& o) {
                 // The single entry grants access to SYSTEM, which is fine in itself; the missing
                 // P flag is what gets it refused.
                 ASSERT_EQ(o.addProvider(ownProvider(), u"O:SYG:SYD:(A;;GA;;;SY)"),
                           status::kSuccess);
               },
               status::kInvalidSecurityDescriptor},
        Damage{"ProviderWithNullDacl",
               [](OtherProcess& o) {
                 // A null DACL grants access to everyone, so it is treated as an invalid
                 // descriptor and not as an empty list.
                 ASSERT_EQ(o.addProvider(ownProvider(), u"O:SYG:SYD:NO_ACCESS_CONTROL"),
                           status::kSuccess);
               },
               status::kInvalidSecurityDescriptor},
        Damage{"ProviderWithEngineDefaultSecurity",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(ownProvider(), nullptr), status::kSuccess);
               },
               status::kInvalidSecurityDescriptor},
        Damage{"ProviderGrantingEveryone",
               [](OtherProcess& o) {
                 // The owner, Administrators, is accepted and the DACL is protected, so the
                 // inspection gets as far as the entries. Read access for Everyone (WD) then gives
                 // kAccessDenied rather than an invalid descriptor.
                 ASSERT_EQ(o.addProvider(ownProvider(), u"O:BAG:SYD:P(A;;GA;;;SY)(A;;GR;;;WD)"),
                           status::kSuccess);
               },
               status::kAccessDenied},
        Damage{"ProviderWithDenyAce",
               [](OtherProcess& o) {
                 // A deny entry is refused too, although it grants nothing to anybody.
                 ASSERT_EQ(o.addProvider(ownProvider(), u"O:SYG:SYD:P(D;;GA;;;BA)(A;;GA;;;SY)"),
                           status::kSuccess);
               },
               status::kAccessDenied},
        Damage{"SublayerOfAnotherProvider",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(ownProvider()), status::kSuccess);
                 // A wrong provider key adds 0x100 to the base status; the case after this one
                 // shows 0x200 for wrong flags.
                 ASSERT_EQ(o.addSublayer(sublayerWith([](auto& s) { s.providerKey.reset(); })),
                           status::kSuccess);
               },
               status::kForeignSublayer + 0x100},
        Damage{"SublayerWithFlags",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(ownProvider()), status::kSuccess);
                 ASSERT_EQ(o.addSublayer(sublayerWith([](auto& s) { s.flags = 1; })),
                           status::kSuccess);
               },
               status::kForeignSublayer + 0x200},
        Damage{"SublayerWithEverythingWrong",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(ownProvider()), status::kSuccess);
                 // The mismatches add up in the status: 0x100 for the provider key, 0x200 for the
                 // flags and 0x800 for the missing marker make 0xB00.
                 ASSERT_EQ(o.addSublayer(sublayerWith([](auto& s) {
                   s.providerKey.reset();
                   s.flags = 1;
                   s.providerData.clear();
                 })),
                           status::kSuccess);
               },
               status::kForeignSublayer + 0xB00},
        Damage{"SublayerWithForeignSecurity",
               [](OtherProcess& o) {
                 ASSERT_EQ(o.addProvider(ownProvider()), status::kSuccess);
                 ASSERT_EQ(o.addSublayer(ownSublayer(), u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;AU)"),
                           status::kSuccess);
               },
               status::kAccessDenied},
        Damage{"OwnedFilterWithFlags",
               [](OtherProcess& o) {
                 ownStatics(o);
                 // The filter's flags are added to the base status, so a caller can read the
                 // unexpected value 0x1 back from it.
                 addOwnFilter(o, [](auto& f) { f.flags = 0x1; });
               },
               status::kInvalidOwnedFilterFlags + 0x1},
        Damage{"OwnedFilterInAForeignSublayer",
               [](OtherProcess& o) {
                 ownStatics(o);
                 SublayerRecord other = ownSublayer();
                 other.subLayerKey = kForeignSublayer;
                 ASSERT_EQ(o.addSublayer(other), status::kSuccess);
                 // The filter counts as the library's by its provider and marker, but it must also
                 // sit in the library's own sublayer.
                 addOwnFilter(o, [](auto& f) { f.subLayerKey = kForeignSublayer; });
               },
               status::kInvalidOwnedFilter},
        Damage{"IndexedOwnedFilterWithoutTheMarker",
               [](OtherProcess& o) {
                 ownStatics(o);
                 // The indexed flag alone is accepted, as IndexedOwnedFiltersAreValid shows.
                 // Without the marker the filter is refused, and its flag value 0x40 appears in
                 // the status.
                 addOwnFilter(o, [](auto& f) {
                   f.flags = kFilterFlagIndexed;
                   f.providerData.clear();
                 });
               },
               status::kInvalidOwnedFilterFlags + 0x40},
        Damage{"OwnedFilterWithForeignSecurity",
               [](OtherProcess& o) {
                 ownStatics(o);
                 // The record stays untouched; the owner, Users, is what differs.
                 addOwnFilter(
                     o, [](auto&) {}, u"O:BUG:SYD:P(A;;GA;;;SY)");
               },
               status::kInvalidSecurityDescriptor},
        Damage{"MoreThan128OwnedFilters",
               [](OtherProcess& o) {
                 ownStatics(o);
                 // 129 filters, each valid by itself, are one more than a collection accepts.
                 for (int i = 0; i < 129; ++i)
                   addOwnFilter(o, [](auto&) {});
               },
               status::kInvalidOwnedFilter}),
    [](const ::testing::TestParamInfo<Damage>& damage) { return damage.param.name; });

TEST_F(GuardTest, IndexedOwnedFiltersAreValid) {
  OtherProcess other(engine);
  ownStatics(other);
  // 128 is the largest number of owned filters that a collection still accepts, so this covers the
  // limit together with the indexed flag.
  for (int i = 0; i < 128; ++i)
    addOwnFilter(other, [](auto& f) { f.flags = kFilterFlagIndexed; });
  std::uint32_t count = 0;
  EXPECT_EQ(ownedCount(&count), status::kSuccess);
  EXPECT_EQ(count, 128u);
  // And a hold replaces all of them.
  GuardHandle* guard = open();
  ASSERT_EQ(guardHold(guard), status::kSuccess);
  EXPECT_EQ(engine.filters().size(), 4u);
}

TEST_F(GuardTest, CollectionStopsAfterMoreThan131072Filters) {
  OtherProcess other(engine);
  ownStatics(other);
  // Filters of another provider, enumerated and skipped.
  const Guid foreignProvider{0x0f0f0f0f, 9, 9, {9}};
  ProviderRecord provider;
  provider.providerKey = foreignProvider;
  provider.displayName = u"other";
  ASSERT_EQ(other.addProvider(provider), status::kSuccess);
  FilterRecord foreign;
  foreign.displayName = u"f";
  foreign.providerKey = foreignProvider;
  foreign.layerKey = layer::kAleAuthConnectV6;
  // The filters share the library's sublayer but name another provider, so the collection reads
  // past them without counting them as owned.
  foreign.subLayerKey = kSublayerKey;
  foreign.actionType = kActionPermit;
  auto addForeign = [&](std::size_t n) {
    // The n filters go into one transaction, so a failed add undoes the whole group.
    return other.change([&](WfpApi& api, EngineHandle engineHandle) {
      for (std::size_t i = 0; i < n; ++i) {
        if (Status s = api.filterAdd(engineHandle, foreign, nullptr, nullptr)) return s;
      }
      return status::kSuccess;
    });
  };
  ASSERT_EQ(addForeign(kMaxEnumeratedFilters), status::kSuccess);
  // Starts at 1, so the 0 below is a real answer: the limit was reached without finding an owned
  // filter.
  std::uint32_t count = 1;
  EXPECT_EQ(ownedCount(&count), status::kSuccess);  // exactly the limit is fine
  EXPECT_EQ(count, 0u);
  // One filter more than kMaxEnumeratedFilters turns the same call into kBufferOverflow, even
  // though none of the filters is the library's.
  ASSERT_EQ(addForeign(1), status::kSuccess);
  EXPECT_EQ(ownedCount(&count), status::kBufferOverflow);
  EXPECT_EQ(count, 0u);
}

TEST_F(GuardTest, OwnedCountStoresZeroFirstAndReportsASessionFailure) {
  // The session fails to open, so the 0 must have been stored before the engine was asked.
  std::uint32_t count = 42;
  engine.failNthCallOf("FwpmEngineOpen0", 1, kFailure);
  EXPECT_EQ(ownedCount(&count), kFailure);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace quillmere::guard::testing
