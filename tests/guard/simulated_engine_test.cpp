// The simulated filtering engine keeps the promises the guard's tests rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guard_fixture.h"

namespace quillmere::guard::testing {
namespace {

using ::testing::ElementsAre;

// Exercises the simulated engine directly, without the guard: transactions, references between
// objects, filter validation, enumeration, security descriptors, memory ownership and fault
// injection. SetUp opens one session on `api`, and the tests use it together with `engine`, which
// shows committed tables and recorded design faults. Some tests add a second SimulatedWfp on the
// same engine to act as another process. Unlike GuardTest, this fixture does not demand a clean
// engine at the end, so its tests can provoke design faults on purpose.
class SimulatedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(api.engineOpen(kAuthnServiceWinNt, {}, &session), status::kSuccess);
  }

  Status addProvider(const Guid& key) {
    ProviderRecord provider;
    provider.providerKey = key;
    provider.displayName = u"p";
    // The null descriptor leaves the provider with the default security of `api`.
    return api.providerAdd(session, provider, nullptr);
  }

  SimulatedEngine engine;
  SimulatedWfp api{engine};
  EngineHandle session = nullptr;
  const Guid keyA{1, 0, 0, {}};
  const Guid keyB{2, 0, 0, {}};
};

TEST_F(SimulatedEngineTest, AbortLeavesNothingAndCommitPublishes) {
  ASSERT_EQ(api.transactionBegin(session, 0), status::kSuccess);
  ASSERT_EQ(addProvider(keyA), status::kSuccess);
  ProviderRecord seen;
  EXPECT_EQ(api.providerGetByKey(session, keyA, &seen), status::kSuccess);  // own changes visible
  EXPECT_TRUE(engine.committed().providers.empty());  // others see nothing yet
  ASSERT_EQ(api.transactionAbort(session), status::kSuccess);
  // The abort also takes the provider away from the session that added it.
  EXPECT_EQ(api.providerGetByKey(session, keyA, &seen), status::kFwpProviderNotFound);

  ASSERT_EQ(api.transactionBegin(session, 0), status::kSuccess);
  ASSERT_EQ(addProvider(keyB), status::kSuccess);
  ASSERT_EQ(api.transactionCommit(session), status::kSuccess);
  EXPECT_EQ(engine.committed().providers.size(), 1u);
  // The first commit ended the transaction. A commit without one returns an error but is not a
  // design fault, as the next line shows.
  EXPECT_EQ(api.transactionCommit(session), status::kFwpNoTransactionInProgress);
  EXPECT_TRUE(engine.designFaults().empty());
}

TEST_F(SimulatedEngineTest, OneWriterAtATimeAndChangesOutsideATransactionAreReported) {
  SimulatedWfp other(engine);
  EngineHandle otherSession = nullptr;
  ASSERT_EQ(other.engineOpen(kAuthnServiceWinNt, {}, &otherSession), status::kSuccess);
  ASSERT_EQ(api.transactionBegin(session, 0), status::kSuccess);
  // A second begin on the same session reports a transaction in progress, while another session
  // that wants to write gets a timeout. A read-only transaction can still run beside the writer.
  EXPECT_EQ(api.transactionBegin(session, 0), status::kFwpTransactionInProgress);
  EXPECT_EQ(other.transactionBegin(otherSession, 0), status::kFwpTimeout);
  EXPECT_EQ(other.transactionBegin(otherSession, kTransactionReadOnly), status::kSuccess);
  EXPECT_EQ(other.transactionAbort(otherSession), status::kSuccess);
  ASSERT_EQ(api.transactionCommit(session), status::kSuccess);

  EXPECT_EQ(addProvider(keyA), status::kSuccess);  // applied, as Windows would
  // The write took effect and returned success, so the fault list is the one place where the
  // missing transaction shows.
  EXPECT_THAT(engine.designFaults(), ElementsAre("FwpmProviderAdd0 outside a transaction"));
  // Another process's handle is not this process's.
  ProviderRecord seen;
  EXPECT_EQ(api.providerGetByKey(otherSession, keyA, &seen), status::kInvalidHandle);
  // Using the foreign handle was recorded as a second design fault, besides failing with
  // kInvalidHandle.
  EXPECT_EQ(engine.designFaults().size(), 2u);
}

TEST_F(SimulatedEngineTest, ReferencedObjectsCannotBeDeletedAndDynamicSessionsCleanUp) {
  SimulatedWfp dynamicProcess(engine);
  EngineHandle dynamicSession = nullptr;
  SessionOptions options;
  options.flags = kSessionFlagDynamic;
  ASSERT_EQ(dynamicProcess.engineOpen(kAuthnServiceWinNt, options, &dynamicSession),
            status::kSuccess);
  ASSERT_EQ(dynamicProcess.transactionBegin(dynamicSession, 0), status::kSuccess);
  ProviderRecord provider;
  provider.providerKey = keyA;
  provider.displayName = u"p";
  ASSERT_EQ(dynamicProcess.providerAdd(dynamicSession, provider, nullptr), status::kSuccess);
  SublayerRecord sublayer;
  sublayer.subLayerKey = keyB;
  sublayer.displayName = u"s";
  sublayer.providerKey = keyA;
  ASSERT_EQ(dynamicProcess.subLayerAdd(dynamicSession, sublayer, nullptr), status::kSuccess);
  // The sublayer just added names keyA as its provider, so the provider is in use even though
  // neither is committed yet.
  EXPECT_EQ(dynamicProcess.providerDeleteByKey(dynamicSession, keyA), status::kFwpInUse);
  // keyA is taken by a provider but free among sublayers, so the unknown provider key is what gets
  // this sublayer refused.
  sublayer.subLayerKey = keyA;
  sublayer.providerKey = Guid{9, 9, 9, {}};
  EXPECT_EQ(dynamicProcess.subLayerAdd(dynamicSession, sublayer, nullptr),
            status::kFwpProviderNotFound);
  ASSERT_EQ(dynamicProcess.transactionCommit(dynamicSession), status::kSuccess);
  // The two refused calls did not spoil the transaction: the commit still published the first
  // sublayer, and that one alone.
  EXPECT_EQ(engine.committed().sublayers.size(), 1u);

  dynamicProcess.terminate();  // a dynamic session's objects go with it
  EXPECT_EQ(engine.committed(), sim::Tables{});
}

TEST_F(SimulatedEngineTest, FiltersAreCheckedAndEnumeratedInBatches) {
  ASSERT_EQ(api.transactionBegin(session, 0), status::kSuccess);
  ASSERT_EQ(addProvider(kProviderKey), status::kSuccess);
  SublayerRecord sublayer = ownSublayer();
  ASSERT_EQ(api.subLayerAdd(session, sublayer, nullptr), status::kSuccess);
  FilterRecord filter = ownBlockFilter();
  // One record added five times gives five filters, which the enumeration below relies on. The id
  // place may be null.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(api.filterAdd(session, filter, nullptr, nullptr), 0u);

  // Before the layer and sublayer checks, and again before the conditions, `bad` is reset from the
  // good filter, so that a refusal has a single cause.
  FilterRecord bad = filter;
  bad.layerKey = Guid{7, 7, 7, {}};
  EXPECT_EQ(api.filterAdd(session, bad, nullptr, nullptr), status::kFwpLayerNotFound);
  bad = filter;
  bad.subLayerKey = Guid{7, 7, 7, {}};
  EXPECT_EQ(api.filterAdd(session, bad, nullptr, nullptr), status::kFwpSublayerNotFound);
  bad = filter;
  // A port is a 16-bit value, so a 32-bit 53 has the wrong type. In the next case the type is
  // right, but a flag match does not fit a port.
  bad.conditions = {{condition::kIpRemotePort, MatchType::equal, Value::u32(53)}};
  EXPECT_EQ(api.filterAdd(session, bad, nullptr, nullptr), status::kFwpTypeMismatch);
  bad.conditions = {{condition::kIpRemotePort, MatchType::flagsAllSet, Value::u16(53)}};
  EXPECT_EQ(api.filterAdd(session, bad, nullptr, nullptr), status::kFwpMatchTypeMismatch);
  // A 32-bit address is right for a V4 layer. On a V6 layer the same condition has the wrong type,
  // since IPv6 addresses take 16 bytes.
  bad.conditions = {{condition::kIpRemoteAddress, MatchType::equal, Value::u32(1)}};
  bad.layerKey = layer::kAleAuthConnectV6;
  EXPECT_EQ(api.filterAdd(session, bad, nullptr, nullptr), status::kFwpTypeMismatch);
  ASSERT_EQ(api.transactionCommit(session), status::kSuccess);

  EnumHandle enumeration = nullptr;
  ASSERT_EQ(api.filterCreateEnumHandle(session, &enumeration), status::kSuccess);
  std::vector<std::size_t> batches;
  std::vector<FilterRecord> batch;
  // The loop runs until a batch is empty: five filters read two at a time give 2, 2, 1 and then 0.
  // That total also proves that the refused filters left nothing behind.
  do {
    ASSERT_EQ(api.filterEnum(session, enumeration, 2, &batch), status::kSuccess);
    batches.push_back(batch.size());
  } while (!batch.empty());
  EXPECT_THAT(batches, ElementsAre(2, 2, 1, 0));
  // Reading to the end does not close the enumeration; it stays open until it is destroyed.
  EXPECT_EQ(engine.openEnumerations(), 1u);
  ASSERT_EQ(api.filterDestroyEnumHandle(session, enumeration), status::kSuccess);
  EXPECT_EQ(engine.openEnumerations(), 0u);
}

TEST_F(SimulatedEngineTest, SecurityDescriptorsReadBackAsTheyWereGiven) {
  struct Case {
    const char16_t* sddl;
    std::string readBack;
  };
  // The text read back is normalised. In the second case S-1-5-32-544 becomes BA, the AI flag is
  // dropped and CIOI turns into OICI, while a SID without a short name stays numeric. The third
  // case is a null DACL, which must stay distinct from an empty one.
  const Case cases[] = {
      {u"O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", "O:SYG:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)"},
      {u"O:S-1-5-32-544D:AI(D;CIOI;0x1f;;;WD)(OA;;GR;;;S-1-5-21-1-2-3-500)",
       "O:BAD:(D;OICI;0x1f;;;WD)(OA;;GR;;;S-1-5-21-1-2-3-500)"},
      {u"O:BUD:NO_ACCESS_CONTROL", "O:BUD:NO_ACCESS_CONTROL"},
  };
  for (const Case& c : cases) {
    sim::SimSecurity parsed;
    ASSERT_EQ(sim::parseSddl(c.sddl, &parsed), status::kSuccess);
    EXPECT_EQ(parsed.sddl(), c.readBack);
  }
  sim::SimSecurity ignored;
  // Three kinds of bad text give three statuses: an unknown SID name, an unknown ACE type and an
  // unknown section letter.
  EXPECT_EQ(sim::parseSddl(u"O:XX", &ignored), status::kInvalidSid);
  EXPECT_EQ(sim::parseSddl(u"D:(Q;;GA;;;SY)", &ignored), status::kInvalidAcl);
  EXPECT_EQ(sim::parseSddl(u"X:", &ignored), status::kInvalidParameter);

  // Through the seam: converted, stored with a filter, and read back in parts.
  LocalSecurityDescriptor made(api);
  ASSERT_EQ(api.convertStringSecurityDescriptor(u"O:BAG:SYD:P(A;;GA;;;SY)(D;;GW;;;BU)",
                                                kSddlRevision1, made.out()),
            status::kSuccess);
  ASSERT_EQ(api.transactionBegin(session, 0), status::kSuccess);
  ASSERT_EQ(api.providerAdd(session, ownProvider(), made.get()), status::kSuccess);
  ASSERT_EQ(api.transactionCommit(session), status::kSuccess);

  EngineSecurityDescriptor read(api);
  ASSERT_EQ(api.providerGetSecurityInfoByKey(session, kProviderKey, kOwnerSecurityInformation,
                                             read.out()),
            status::kSuccess);
  Sid owner = nullptr;
  bool defaulted = true;
  ASSERT_EQ(api.getSecurityDescriptorOwner(read.get(), &owner, &defaulted), status::kSuccess);
  EXPECT_TRUE(api.isWellKnownSid(owner, WellKnownSid::builtinAdministrators));
  EXPECT_FALSE(api.isWellKnownSid(owner, WellKnownSid::localSystem));
  // Starts as true, the opposite of the expected answer, so the check proves that the call wrote
  // it.
  bool present = true;
  Acl dacl = nullptr;
  ASSERT_EQ(api.getSecurityDescriptorDacl(read.get(), &present, &dacl, &defaulted),
            status::kSuccess);
  EXPECT_FALSE(present);  // the DACL was not asked for

  ASSERT_EQ(
      api.providerGetSecurityInfoByKey(session, kProviderKey, kDaclSecurityInformation, read.out()),
      status::kSuccess);
  // `owner` still holds the pointer from the first read. It must come back null, because this read
  // asked for the DACL alone.
  ASSERT_EQ(api.getSecurityDescriptorOwner(read.get(), &owner, &defaulted), status::kSuccess);
  EXPECT_EQ(owner, nullptr);
  ASSERT_EQ(api.getSecurityDescriptorDacl(read.get(), &present, &dacl, &defaulted),
            status::kSuccess);
  ASSERT_TRUE(present);
  std::uint16_t control = 0;
  std::uint32_t revision = 0;
  ASSERT_EQ(api.getSecurityDescriptorControl(read.get(), &control, &revision), status::kSuccess);
  // The P in the SDDL text arrives as the protected bit of the control word, and the guard refuses
  // an object whose DACL lacks it.
  EXPECT_NE(control & kSeDaclProtected, 0);
  ASSERT_EQ(api.aclAceCount(dacl), 2u);
  AceView ace;
  // ACE indexes start at 0, so index 1 is the deny entry (D;;GW;;;BU), and GW is generic write,
  // 0x40000000. With two entries, index 2 is already out of range.
  ASSERT_EQ(api.getAce(dacl, 1, &ace), status::kSuccess);
  EXPECT_EQ(ace.type, kAccessDeniedAceType);
  EXPECT_EQ(ace.mask, 0x40000000u);
  EXPECT_EQ(api.getAce(dacl, 2, &ace), status::kInvalidParameter);
}

TEST_F(SimulatedEngineTest, MemoryMustBeFreedOnceWithItsOwnFunction) {
  // The engine knows svchost.exe without addFile. The id does not depend on letter case: the
  // upper-case path here gives the same bytes as the lower-case one below.
  AppIdBlob* appId = nullptr;
  ASSERT_EQ(api.getAppIdFromFileName(u"C:\\Windows\\System32\\SVCHOST.EXE", &appId),
            status::kSuccess);
  EXPECT_EQ(std::vector<std::uint8_t>(appId->data, appId->data + appId->size),
            SimulatedEngine::appIdFor(u"c:\\windows\\system32\\svchost.exe"));
  EXPECT_EQ(engine.outstandingBlocks(), 1u);
  api.freeAppId(appId);
  EXPECT_EQ(engine.outstandingBlocks(), 0u);
  // The pointer still holds the freed address, so the engine can recognise the second free and
  // record it.
  api.freeAppId(appId);  // twice
  SecurityDescriptor sd = nullptr;
  ASSERT_EQ(api.convertStringSecurityDescriptor(kObjectSddl, kSddlRevision1, &sd), 0u);
  // The descriptor came from the SDDL conversion, whose memory belongs to LocalFree. The engine
  // tells this apart from memory that is not live, hence two different messages.
  api.freeMemory(sd);  // LocalFree's memory
  EXPECT_THAT(engine.designFaults(),
              ElementsAre("FwpmFreeMemory0 of memory that is not live",
                          "FwpmFreeMemory0 of memory that another function must free"));
  EXPECT_EQ(api.getAppIdFromFileName(u"C:\\nowhere.exe", &appId), status::kFileNotFound);
}

TEST_F(SimulatedEngineTest, FaultsAreInjectedByIndexOrByFunction) {
  // SetUp's engine open was already recorded. Clearing the list makes the first begin below call
  // 1, so that index 2 falls on the abort.
  engine.clearCalls();
  engine.failCall(2, kFailure);
  engine.failNthCallOf("FwpmTransactionBegin0", 2, status::kNotEnoughMemory);
  EXPECT_EQ(api.transactionBegin(session, 0), status::kSuccess);  // call 1
  EXPECT_EQ(api.transactionAbort(session), kFailure);             // call 2
  // An injected failure replaces the call: the failed abort left the transaction open, so this one
  // has something to end. In the same way the failed begin opens nothing, and the begin after it
  // succeeds.
  EXPECT_EQ(api.transactionAbort(session), status::kSuccess);
  EXPECT_EQ(api.transactionBegin(session, 0), status::kNotEnoughMemory);
  EXPECT_EQ(api.transactionBegin(session, 0), status::kSuccess);
  EXPECT_EQ(api.transactionAbort(session), status::kSuccess);
  // Failed calls are listed too, which is why six names appear.
  EXPECT_THAT(engine.calls(), ElementsAre("FwpmTransactionBegin0", "FwpmTransactionAbort0",
                                          "FwpmTransactionAbort0", "FwpmTransactionBegin0",
                                          "FwpmTransactionBegin0", "FwpmTransactionAbort0"));
}

}  // namespace
}  // namespace quillmere::guard::testing
