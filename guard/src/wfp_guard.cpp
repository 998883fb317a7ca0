/*
 * Keeps a set of block and permit filters in the Windows Filtering Platform under one provider and
 * one sublayer. A hold blocks non-loopback traffic on the guarded layers, a set replaces that with
 * a policy, and a release removes filters, sublayer and provider. Each of these works inside one
 * transaction, so the previous filters stay in force until the commit and a failure leaves them
 * untouched. Objects are first checked for marker, shape and security, and one that fails stops
 * the operation. The handle remembers the ids of the last hold or set, which the check functions
 * compare with what the engine reports.
 */
#include "wfp_guard.h"

#include <algorithm>
#include <new>
#include <string>

namespace quillmere::guard {
namespace {

std::vector<std::uint8_t> ownershipMarker() {
  return {kOwnershipMarker.begin(), kOwnershipMarker.end()};
}

bool isOwnershipMarker(const std::vector<std::uint8_t>& data) {
  // The sizes are compared first, so std::equal cannot read past the end of the marker.
  return data.size() == kOwnershipMarker.size() &&
         std::equal(data.begin(), data.end(), kOwnershipMarker.begin());
}

bool isGuardedLayer(const Guid& key) {
  return std::find(kGuardedLayers.begin(), kGuardedLayers.end(), key) != kGuardedLayers.end();
}

bool isIpv4Layer(const Guid& key) {
  return key == layer::kAleAuthConnectV4 || key == layer::kAleAuthRecvAcceptV4;
}

bool isSystemOrAdministrators(WfpApi& api, Sid sid) {
  // A null SID, as from a descriptor without an owner, is rejected before the API sees it.
  return sid != nullptr && (api.isWellKnownSid(sid, WellKnownSid::localSystem) ||
                            api.isWellKnownSid(sid, WellKnownSid::builtinAdministrators));
}

Status readSecurityInfo(WfpApi& api, EngineHandle engine, SecuredObject kind, const Guid& key,
                        SecurityDescriptor* sd) {
  // Both parts are requested because checkObjectSecurity reads the owner and the DACL from the
  // same descriptor.
  constexpr std::uint32_t info = kOwnerSecurityInformation | kDaclSecurityInformation;
  switch (kind) {
    case SecuredObject::provider:
      return api.providerGetSecurityInfoByKey(engine, key, info, sd);
    case SecuredObject::sublayer:
      return api.subLayerGetSecurityInfoByKey(engine, key, info, sd);
    case SecuredObject::filter:
      return api.filterGetSecurityInfoByKey(engine, key, info, sd);
  }
  return status::kInvalidParameter;
}

// An owned filter's fields, the security check aside.
bool hasOwnedShape(const FilterRecord& filter) {
  // The indexed flag is masked out, so a filter passes with it or without it; any other flag bit
  // makes the filter invalid. These tests mirror the fields addGuardFilter writes, and the two
  // must change together.
  return filter.subLayerKey == kSublayerKey && (filter.flags & ~kFilterFlagIndexed) == 0 &&
         isOwnershipMarker(filter.providerData) &&
         (filter.actionType == kActionBlock || filter.actionType == kActionPermit) &&
         isGuardedLayer(filter.layerKey);
}

Status invalidOwnedFilterStatus(const FilterRecord& filter) {
  // The low 16 bits of the flags travel inside the status, so flags of 0x0001 give the base value
  // plus 1. Any nonzero flags select this form, even when another field or the count limit caused
  // the rejection.
  if (filter.flags != 0) return status::kInvalidOwnedFilterFlags + (filter.flags & 0xFFFFu);
  return status::kInvalidOwnedFilter;
}

// Deletes every valid owned filter, stopping at the first failure.
Status deleteOwnedFilters(WfpApi& api, EngineHandle engine) {
  // The ids are gathered completely before the first deletion, so the enumeration is already
  // closed when filters start to disappear. If one filter is invalid the collection fails and
  // nothing is deleted.
  std::vector<std::uint64_t> ids;
  Status result = collectOwnedFilters(api, engine, &ids);
  for (std::uint64_t id : ids) {
    if (result != status::kSuccess) break;
    result = api.filterDeleteById(engine, id);
  }
  return result;
}

// Installed owned filters against an expected, sorted list.
Status compareOwnedFilters(GuardHandle& guard, const std::vector<std::uint64_t>& expected) {
  // An empty list means that no matching hold or set is recorded in the handle, which is a failed
  // check even if the engine holds no owned filters either.
  if (expected.empty()) return status::kInvalidData;
  std::vector<std::uint64_t> installed;
  Status result = collectOwnedFilters(*guard.api, guard.engine, &installed);
  if (result != status::kSuccess) return result;
  // The engine's order need not match the stored one, so both sides are compared sorted. An extra
  // filter fails as surely as a missing one: expected {3, 5} against installed {3, 5, 9} gives
  // kInvalidData.
  std::sort(installed.begin(), installed.end());
  return installed == expected ? status::kSuccess : status::kInvalidData;
}

// Matches when the loopback bit is clear. Every filter built here starts from this condition, so
// loopback traffic matches none of them.
FilterCondition notLoopback() {
  return {condition::kFlags, MatchType::flagsNoneSet, Value::u32(kConditionFlagIsLoopback)};
}

FilterCondition onField(const Guid& field, Value value) {
  return {field, MatchType::equal, std::move(value)};
}

Value appIdValue(const AppIdBlob* blob) {
  // A missing blob becomes an empty value instead of a null dereference.
  if (blob == nullptr || blob->data == nullptr) return Value::blob({});
  return Value::blob({blob->data, blob->data + blob->size});
}

// Adds one filter with the provider, sublayer and marker by which collectOwnedFilters later
// recognises it, and appends the id the engine assigned. The caller must have a transaction open,
// since a failure here leaves earlier filters of the same batch for the caller to abort.
Status addGuardFilter(WfpApi& api, EngineHandle engine, const Guid& layerKey,
                      std::vector<FilterCondition> conditions, bool permit,
                      std::vector<std::uint64_t>* ids) {
  FilterRecord filter;
  filter.displayName = kFilterName;
  filter.providerKey = kProviderKey;
  filter.providerData = ownershipMarker();
  filter.layerKey = layerKey;
  filter.subLayerKey = kSublayerKey;
  // Within a sublayer the engine evaluates filters from the highest weight down and stops at the
  // first permit or block. The permits can therefore be exceptions to the general block only while
  // kPermitWeight is greater than kBlockWeight.
  filter.weight = Value::u64(permit ? kPermitWeight : kBlockWeight);
  filter.conditions = std::move(conditions);
  filter.actionType = permit ? kActionPermit : kActionBlock;

  // An explicit descriptor is needed because a null one would take the engine's default, while
  // checkObjectSecurity insists on a particular owner and a protected DACL.
  LocalSecurityDescriptor sd(api);
  if (api.convertStringSecurityDescriptor(kObjectSddl, kSddlRevision1, sd.out()) !=
      status::kSuccess) {
    return status::kInvalidSecurityDescriptor;
  }
  std::uint64_t id = 0;
  Status result = api.filterAdd(engine, filter, sd.get(), &id);
  if (result == status::kSuccess) ids->push_back(id);
  return result;
}

// What QmGuardSet installs, besides the engine's own application id.
struct PolicyRequest {
  // Borrowed from the AppId holder in guardSet, which must stay alive until the last layer's
  // filters are added.
  const AppIdBlob* engineApp = nullptr;
  std::uint32_t serverAddress = 0;
  std::uint16_t serverPort = 0;
  // 17 for UDP or 6 for TCP; guardSet rejects other values.
  std::uint8_t ipProtocol = 0;
  // Zero means there is no tunnel, and the filters then carry no interface condition.
  std::uint64_t tunnelLuid = 0;
  // Takes precedence over dnsProtection on the IPv4 layers, where its general block already covers
  // DNS.
  bool killSwitch = false;
  bool dnsProtection = false;
};

// Lets DHCP through for svchost on one IPv4 layer: on the connect layer one filter per server
// address, on the receive layer one filter for any address.
Status addDhcpPermits(WfpApi& api, EngineHandle engine, const Guid& layerKey,
                      const std::vector<FilterCondition>& base, std::vector<std::uint64_t>* ids) {
  // This runs inside the caller's transaction, so a failed lookup of the directory or the
  // application id makes the whole set roll back.
  std::u16string systemDirectory;
  Status result = api.getSystemDirectory(&systemDirectory);
  if (result != status::kSuccess) return result;
  const std::u16string svchost = systemDirectory + u"\\svchost.exe";
  AppId svchostApp(api);
  result = api.getAppIdFromFileName(svchost.c_str(), svchostApp.out());
  if (result != status::kSuccess) return result;

  // The conditions arrive by value, so each call extends its own copy of the base. Conditions on
  // different fields must all match: UDP from client port 68 to server port 67, by svchost only.
  auto dhcp = [&](std::vector<FilterCondition> conditions) {
    conditions.push_back(onField(condition::kAleAppId, appIdValue(svchostApp.get())));
    conditions.push_back(onField(condition::kIpProtocol, Value::u8(17)));
    conditions.push_back(onField(condition::kIpLocalPort, Value::u16(68)));
    conditions.push_back(onField(condition::kIpRemotePort, Value::u16(67)));
    return conditions;
  };
  if (layerKey == layer::kAleAuthConnectV4) {
    // The list has at least the broadcast address, so this layer gets one permit or more. Two
    // adapters that report the same server produce two equal filters with separate ids.
    for (std::uint32_t server : listDhcpServers(api)) {
      auto conditions = dhcp(base);
      conditions.push_back(onField(condition::kIpRemoteAddress, Value::u32(server)));
      result = addGuardFilter(api, engine, layerKey, std::move(conditions), true, ids);
      if (result != status::kSuccess) return result;
    }
    return status::kSuccess;
  }
  return addGuardFilter(api, engine, layerKey, dhcp(base), true, ids);
}

// The policy filters of one guarded layer, in the order of the policy table.
Status addPolicyFilters(WfpApi& api, EngineHandle engine, const Guid& layerKey,
                        const PolicyRequest& request, std::vector<std::uint64_t>* ids) {
  // With a tunnel, the base condition excludes its interface, so traffic through the tunnel
  // matches none of these filters and is left alone.
  const bool tunnel = request.tunnelLuid != 0;
  std::vector<FilterCondition> base{notLoopback()};
  if (tunnel) {
    base.push_back(
        {condition::kIpLocalInterface, MatchType::notEqual, Value::u64(request.tunnelLuid)});
  }
  // Covers traffic for which the engine has no local interface value. It is used only together
  // with a tunnel; without one, the base has no interface condition and already includes this
  // traffic.
  const std::vector<FilterCondition> interfaceLess{
      notLoopback(), {condition::kIpLocalInterface, MatchType::equal, Value::empty()}};
  auto with = [](std::vector<FilterCondition> conditions, FilterCondition extra) {
    conditions.push_back(std::move(extra));
    return conditions;
  };
  Status result = status::kSuccess;

  // The server address is IPv4, so other layers get no permits. Non-loopback traffic outside the
  // tunnel is blocked there whatever the two switches say, even when both are off.
  if (!isIpv4Layer(layerKey)) {
    result = addGuardFilter(api, engine, layerKey, base, false, ids);
    if (result == status::kSuccess && tunnel) {
      result = addGuardFilter(api, engine, layerKey, interfaceLess, false, ids);
    }
    return result;
  }

  // For example, with a tunnel and one known DHCP server the connect layer gets five filters: the
  // engine permit, the broadcast and server DHCP permits, the general block and the interface-less
  // block. The receive layer gets four, as it needs a single DHCP permit.
  if (request.killSwitch) {
    // All of these must match together, so the engine may reach only its one server, port and
    // protocol outside the tunnel, and no other program may use that opening.
    auto engineConditions = base;
    engineConditions.push_back(onField(condition::kAleAppId, appIdValue(request.engineApp)));
    engineConditions.push_back(
        onField(condition::kIpRemoteAddress, Value::u32(request.serverAddress)));
    engineConditions.push_back(onField(condition::kIpRemotePort, Value::u16(request.serverPort)));
    engineConditions.push_back(onField(condition::kIpProtocol, Value::u8(request.ipProtocol)));
    result = addGuardFilter(api, engine, layerKey, std::move(engineConditions), true, ids);
    if (result == status::kSuccess) result = addDhcpPermits(api, engine, layerKey, base, ids);
    if (result == status::kSuccess)
      result = addGuardFilter(api, engine, layerKey, base, false, ids);
  } else if (request.dnsProtection) {
    // Port 53 is plain DNS and 853 is DNS over TLS. There is no protocol condition, so UDP and TCP
    // are both blocked. With a tunnel the second loop repeats both ports for interface-less
    // traffic, which makes four filters per layer.
    for (std::uint16_t port : {std::uint16_t{53}, std::uint16_t{853}}) {
      if (result != status::kSuccess) break;
      result = addGuardFilter(api, engine, layerKey,
                              with(base, onField(condition::kIpRemotePort, Value::u16(port))),
                              false, ids);
    }
    for (std::uint16_t port : {std::uint16_t{53}, std::uint16_t{853}}) {
      if (result != status::kSuccess || !tunnel) break;
      result = addGuardFilter(
          api, engine, layerKey,
          with(interfaceLess, onField(condition::kIpRemotePort, Value::u16(port))), false, ids);
    }
  }
  // The DNS branch has already added its own interface-less blocks, limited to the two ports, so
  // this unrestricted one belongs to the kill switch alone.
  if (result == status::kSuccess && request.killSwitch && tunnel) {
    result = addGuardFilter(api, engine, layerKey, interfaceLess, false, ids);
  }
  return result;
}

// Aborts the open transaction and passes the failure on.
Status abortWith(WfpApi& api, EngineHandle engine, Status failure) {
  // The status of the abort is dropped on purpose of the result: the caller needs the failure that
  // led here.
  api.transactionAbort(engine);
  return failure;
}

// Commits, aborting if the commit fails.
Status commitOrAbort(WfpApi& api, EngineHandle engine) {
  Status result = api.transactionCommit(engine);
  // The commit's status is the one returned, whatever the abort answers.
  if (result != status::kSuccess) api.transactionAbort(engine);
  return result;
}

}  // namespace

// Accepts an object only if SYSTEM or Administrators own it and its DACL is present, protected and
// made up solely of allow entries for those two. The owner, DACL and entry SIDs point into the
// descriptor, so the holder must live until the function returns.
Status checkObjectSecurity(WfpApi& api, EngineHandle engine, SecuredObject kind, const Guid& key) {
  EngineSecurityDescriptor sd(api);
  Status result = readSecurityInfo(api, engine, kind, key, sd.out());
  if (result != status::kSuccess) return result;

  Sid owner = nullptr;
  bool ownerDefaulted = false;
  result = api.getSecurityDescriptorOwner(sd.get(), &owner, &ownerDefaulted);
  if (result != status::kSuccess) return result;
  if (!isSystemOrAdministrators(api, owner)) return status::kInvalidSecurityDescriptor;

  bool daclPresent = false;
  Acl dacl = nullptr;
  bool daclDefaulted = false;
  result = api.getSecurityDescriptorDacl(sd.get(), &daclPresent, &dacl, &daclDefaulted);
  if (result != status::kSuccess) return result;
  // In Windows a missing or null DACL grants everyone full access, unlike an empty one, which
  // grants nobody any and passes the loop below.
  if (!daclPresent || dacl == nullptr) return status::kInvalidSecurityDescriptor;

  std::uint16_t control = 0;
  std::uint32_t revision = 0;
  result = api.getSecurityDescriptorControl(sd.get(), &control, &revision);
  if (result != status::kSuccess) return result;
  // Without the protected bit, the DACL could take on entries inherited from a parent object.
  if ((control & kSeDaclProtected) == 0) return status::kInvalidSecurityDescriptor;

  const std::uint32_t count = api.aclAceCount(dacl);
  for (std::uint32_t index = 0; index < count; ++index) {
    AceView ace;
    result = api.getAce(dacl, index, &ace);
    if (result != status::kSuccess) return result;
    // Deny entries are refused along with every other type, so a single unexpected entry fails the
    // object.
    if (ace.type != kAccessAllowedAceType || !isSystemOrAdministrators(api, ace.sid)) {
      return status::kAccessDenied;
    }
  }
  return status::kSuccess;
}

// Has three kinds of result: success with installed false when neither object exists, success with
// installed true when both pass, and an error with installed false otherwise. Callers must look at
// the status first, because installed false alone does not mean that nothing is there.
Inspection inspectStaticProtection(WfpApi& api, EngineHandle engine) {
  ProviderRecord provider;
  Status result = api.providerGetByKey(engine, kProviderKey, &provider);
  if (result == status::kFwpProviderNotFound) {
    // A sublayer without its provider is reported as an error rather than as a clean absence, so
    // ensureStaticProtection does not build on top of it.
    SublayerRecord orphan;
    result = api.subLayerGetByKey(engine, kSublayerKey, &orphan);
    if (result == status::kFwpSublayerNotFound) return {status::kSuccess, false};
    if (result == status::kSuccess) return {status::kSublayerWithoutProvider, false};
    return {result, false};
  }
  if (result != status::kSuccess) return {result, false};

  // An absent service name and an empty one count as the same.
  const bool noServiceName = !provider.serviceName.has_value() || provider.serviceName->empty();
  if (provider.flags != 0 || !noServiceName || !isOwnershipMarker(provider.providerData)) {
    return {status::kForeignProvider, false};
  }
  result = checkObjectSecurity(api, engine, SecuredObject::provider, kProviderKey);
  if (result != status::kSuccess) return {result, false};

  SublayerRecord sublayer;
  result = api.subLayerGetByKey(engine, kSublayerKey, &sublayer);
  // Once the provider exists the sublayer must too; a not-found answer is passed on as a failure.
  if (result != status::kSuccess) return {result, false};
  // Each mismatch sets its own bit, and the mask goes into the second byte of the status. A wrong
  // provider key with a wrong marker gives 1 | 8 = 9, which adds 9 * 256 = 2304 to
  // kForeignSublayer.
  std::uint32_t mask = 0;
  if (!sublayer.providerKey.has_value() || *sublayer.providerKey != kProviderKey) mask |= 1;
  if (sublayer.flags != 0) mask |= 2;
  if (!isOwnershipMarker(sublayer.providerData)) mask |= 8;
  if (mask != 0) return {status::kForeignSublayer + mask * 256, false};

  result = checkObjectSecurity(api, engine, SecuredObject::sublayer, kSublayerKey);
  return {result, result == status::kSuccess};
}

// Gathers the ids of all owned filters, or none: the output is cleared at the start and filled
// only when the whole enumeration has passed. Nothing installed is a success with an empty list.
Status collectOwnedFilters(WfpApi& api, EngineHandle engine, std::vector<std::uint64_t>* ids) {
  ids->clear();
  const Inspection inspection = inspectStaticProtection(api, engine);
  if (inspection.status != status::kSuccess) return inspection.status;
  if (!inspection.installed) return status::kSuccess;

  FilterEnumeration enumeration(api, engine);
  Status result = api.filterCreateEnumHandle(engine, enumeration.out());
  if (result != status::kSuccess) return result;

  std::vector<std::uint64_t> owned;
  std::size_t fetched = 0;
  // The enumeration has no template and returns the filters of every provider, so ours have to be
  // picked out by provider key.
  for (;;) {
    std::vector<FilterRecord> batch;
    result = api.filterEnum(engine, enumeration.get(), kEnumBatch, &batch);
    if (result != status::kSuccess) return result;
    if (batch.empty()) break;
    fetched += batch.size();
    for (const FilterRecord& filter : batch) {
      if (filter.providerKey != kProviderKey) continue;
      // A filter that names our provider but has the wrong shape fails the whole collection
      // instead of being skipped. So does one filter more than kMaxOwnedFilters.
      if (!hasOwnedShape(filter) || owned.size() >= kMaxOwnedFilters) {
        return invalidOwnedFilterStatus(filter);
      }
      result = checkObjectSecurity(api, engine, SecuredObject::filter, filter.filterKey);
      if (result != status::kSuccess) return result;
      owned.push_back(filter.filterId);
    }
    // Bounds the loop if the enumeration does not end. It is tested after each batch, so the final
    // batch may carry the count past the limit.
    if (fetched > kMaxEnumeratedFilters) return status::kBufferOverflow;
  }
  *ids = std::move(owned);
  return status::kSuccess;
}

// Creates the provider and sublayer if neither exists and leaves a valid pair alone. It relies on
// the caller's transaction: if adding the sublayer fails, the abort also takes back the provider.
Status ensureStaticProtection(WfpApi& api, EngineHandle engine) {
  const Inspection inspection = inspectStaticProtection(api, engine);
  if (inspection.status != status::kSuccess) return inspection.status;
  if (inspection.installed) return status::kSuccess;

  LocalSecurityDescriptor sd(api);
  if (api.convertStringSecurityDescriptor(kObjectSddl, kSddlRevision1, sd.out()) !=
      status::kSuccess) {
    return status::kInvalidSecurityDescriptor;
  }
  ProviderRecord provider;
  provider.providerKey = kProviderKey;
  provider.displayName = kStaticObjectName;
  provider.providerData = ownershipMarker();
  // The provider goes in first because the sublayer refers to it by key.
  Status result = api.providerAdd(engine, provider, sd.get());
  if (result != status::kSuccess) return result;

  SublayerRecord sublayer;
  sublayer.subLayerKey = kSublayerKey;
  sublayer.displayName = kStaticObjectName;
  sublayer.providerKey = kProviderKey;
  sublayer.providerData = ownershipMarker();
  sublayer.weight = kSublayerWeight;
  return api.subLayerAdd(engine, sublayer, sd.get());
}

// Returns addresses as numbers with the first octet in the top byte. The broadcast address is
// always included, since a client without a lease does not know its server yet, and it is all that
// remains when the adapters cannot be read.
std::vector<std::uint32_t> listDhcpServers(WfpApi& api) {
  std::vector<std::uint32_t> servers{0xFFFFFFFFu};
  std::uint32_t size = 0;
  // The first call passes no buffer and is expected to fail with the needed size. The limit is
  // applied before a buffer of that size is requested.
  if (api.getAdaptersAddresses(kAfInet, 0, &size, nullptr) != status::kBufferOverflow ||
      size > kMaxAdapterBuffer) {
    return servers;
  }
  std::vector<AdapterRecord> adapters;
  if (api.getAdaptersAddresses(kAfInet, 0, &size, &adapters) != status::kSuccess) return servers;
  for (const AdapterRecord& adapter : adapters) {
    const auto& address = adapter.dhcpv4Server;
    // Sixteen bytes is the size of a SOCKADDR_IN, so the indexes up to 7 used below stay in range.
    if ((adapter.flags & kAdapterDhcpEnabled) == 0 || address.size() < 16) continue;
    // SOCKADDR_IN: the family in host order, the port, then the address in network order.
    const auto family = static_cast<std::uint16_t>(address[0] | (address[1] << 8));
    if (family != kAfInet) continue;
    // Bytes 0x0A, 0x01, 0x02, 0x03 become 0x0A010203. A zero address means no server and is left
    // out.
    const std::uint32_t server = (std::uint32_t{address[4]} << 24) |
                                 (std::uint32_t{address[5]} << 16) |
                                 (std::uint32_t{address[6]} << 8) | std::uint32_t{address[7]};
    if (server != 0) servers.push_back(server);
  }
  return servers;
}

// On success the caller owns the handle and must pass it to guardClose; on failure the output
// stays null.
Status guardOpen(WfpApi& api, GuardHandle** guard) {
  if (guard == nullptr) return status::kInvalidParameter;
  *guard = nullptr;
  // The non-throwing form turns lack of memory into a status, so no exception from this allocation
  // reaches the C callers.
  auto* handle = new (std::nothrow) GuardHandle{};
  if (handle == nullptr) return status::kNotEnoughMemory;
  handle->api = &api;

  SessionOptions session;
  session.displayName = kSessionName;
  session.flags = 0;  // not dynamic: what the session adds outlives the caller's process
  session.txnWaitTimeoutInMSec = 0;
  const Status result = api.engineOpen(kAuthnServiceWinNt, session, &handle->engine);
  if (result != status::kSuccess) {
    if (handle->engine != nullptr) api.engineClose(handle->engine);
    delete handle;
    return result;
  }
  *guard = handle;
  return status::kSuccess;
}

// Closing ends the session but leaves the filters in force; only guardRelease removes them. Null
// is accepted, which guardRelease relies on for its unused temporary.
void guardClose(GuardHandle* guard) {
  if (guard == nullptr) return;
  if (guard->engine != nullptr) guard->api->engineClose(guard->engine);
  delete guard;
}

// Replaces all owned filters with one non-loopback block per guarded layer, then reads the result
// back. An error can therefore also come after the commit, when the new filters are already in the
// engine.
Status guardHold(GuardHandle* guard) {
  if (guard == nullptr) return status::kInvalidParameter;
  WfpApi& api = *guard->api;
  EngineHandle engine = guard->engine;
  Status result = api.transactionBegin(engine, 0);
  if (result != status::kSuccess) return result;

  result = ensureStaticProtection(api, engine);
  if (result == status::kSuccess) result = deleteOwnedFilters(api, engine);
  std::vector<std::uint64_t> added;
  for (const Guid& layerKey : kGuardedLayers) {
    if (result != status::kSuccess) break;
    result = addGuardFilter(api, engine, layerKey, {notLoopback()}, false, &added);
  }
  if (result != status::kSuccess) return abortWith(api, engine, result);
  result = commitOrAbort(api, engine);
  if (result != status::kSuccess) return result;

  // The commit has deleted any policy filters, so their ids no longer describe anything.
  guard->policyFilterIds.clear();
  std::vector<std::uint64_t> installed;
  result = collectOwnedFilters(api, engine, &installed);
  if (result != status::kSuccess) return result;
  std::sort(installed.begin(), installed.end());
  std::sort(added.begin(), added.end());
  // The engine must report exactly the ids just added, one for each layer, before the handle
  // records them as the hold.
  if (installed != added || added.size() != kGuardedLayers.size()) return status::kInvalidData;
  guard->holdFilterIds = std::move(added);
  return status::kSuccess;
}

// Replaces all owned filters with the requested policy. A zero tunnelLuid is valid and means no
// tunnel, but the server address and port must be nonzero.
Status guardSet(GuardHandle* guard, const char16_t* enginePath, std::uint32_t serverAddress,
                std::uint16_t serverPort, std::uint8_t ipProtocol, std::uint64_t tunnelLuid,
                bool killSwitch, bool dnsProtection) {
  if (guard == nullptr || enginePath == nullptr || serverAddress == 0 || serverPort == 0 ||
      (ipProtocol != 17 && ipProtocol != 6)) {
    return status::kInvalidParameter;
  }
  WfpApi& api = *guard->api;
  EngineHandle engine = guard->engine;
  AppId engineApp(api);
  // Resolved before the transaction begins, so an unusable engine path leaves nothing to abort.
  Status result = api.getAppIdFromFileName(enginePath, engineApp.out());
  if (result != status::kSuccess) return result;
  result = api.transactionBegin(engine, 0);
  if (result != status::kSuccess) return result;

  result = ensureStaticProtection(api, engine);
  if (result == status::kSuccess) result = deleteOwnedFilters(api, engine);
  const PolicyRequest request{engineApp.get(), serverAddress, serverPort,   ipProtocol,
                              tunnelLuid,      killSwitch,    dnsProtection};
  std::vector<std::uint64_t> added;
  for (const Guid& layerKey : kGuardedLayers) {
    if (result != status::kSuccess) break;
    result = addPolicyFilters(api, engine, layerKey, request, &added);
  }
  engineApp.reset();
  // A set larger than a collection accepts could be neither checked nor removed once committed.
  if (result == status::kSuccess && added.size() > kMaxOwnedFilters) {
    result = status::kInvalidOwnedFilter;
  }
  if (result != status::kSuccess) return abortWith(api, engine, result);
  result = commitOrAbort(api, engine);
  if (result != status::kSuccess) return result;

  // Exactly one of the two id lists describes the installed set, so a policy empties the hold's
  // list. The new ids are stored sorted, as compareOwnedFilters expects.
  guard->holdFilterIds.clear();
  std::sort(added.begin(), added.end());
  guard->policyFilterIds = std::move(added);
  return status::kSuccess;
}

// Removes everything the guard installed; finding nothing installed is a success. The ids in the
// caller's handle are kept, so a later check against them finds no filters and fails.
Status guardRelease(WfpApi& api, GuardHandle* guard) {
  // Without a handle, a temporary session on `api`; with one, the handle's own seam.
  GuardHandle* temporary = nullptr;
  if (guard == nullptr) {
    const Status opened = guardOpen(api, &temporary);
    if (opened != status::kSuccess) return opened;
    guard = temporary;
  }
  WfpApi& wfp = *guard->api;
  EngineHandle engine = guard->engine;
  Status result = wfp.transactionBegin(engine, 0);
  if (result == status::kSuccess) {
    const Inspection inspection = inspectStaticProtection(wfp, engine);
    result = inspection.status;
    if (result == status::kSuccess && inspection.installed) {
      result = deleteOwnedFilters(wfp, engine);
      // The engine refuses to delete an object that others still refer to, hence filters first,
      // then the sublayer, then the provider.
      if (result == status::kSuccess) result = wfp.subLayerDeleteByKey(engine, kSublayerKey);
      if (result == status::kSuccess) result = wfp.providerDeleteByKey(engine, kProviderKey);
    }
    result =
        result == status::kSuccess ? commitOrAbort(wfp, engine) : abortWith(wfp, engine, result);
  }
  // Null when the caller supplied a handle, so the caller's own session stays open.
  guardClose(temporary);
  return result;
}

Status guardCheckHold(GuardHandle* guard) {
  if (guard == nullptr) return status::kInvalidHandle;
  // The list is empty before the first hold and after a guardSet, so this fails without asking the
  // engine.
  if (guard->holdFilterIds.size() != kGuardedLayers.size()) return status::kInvalidData;
  return compareOwnedFilters(*guard, guard->holdFilterIds);
}

Status guardCheckPolicy(GuardHandle* guard) {
  if (guard == nullptr) return status::kInvalidHandle;
  return compareOwnedFilters(*guard, guard->policyFilterIds);
}

// Counts through a session of its own, so no guard handle is needed. The count is 0 on failure
// too, and only the status tells that apart from an empty set.
Status guardOwnedCount(WfpApi& api, std::uint32_t* count) {
  if (count == nullptr) return status::kInvalidParameter;
  *count = 0;
  GuardHandle* temporary = nullptr;
  Status result = guardOpen(api, &temporary);
  if (result != status::kSuccess) return result;
  std::vector<std::uint64_t> ids;
  result = collectOwnedFilters(api, temporary->engine, &ids);
  if (result == status::kSuccess) *count = static_cast<std::uint32_t>(ids.size());
  guardClose(temporary);
  return result;
}

// True when the tunnel has both halves of the IPv4 space as routes of prefix length 1. Together
// they cover every address and win over a default route of length 0, because the longest matching
// prefix is chosen.
bool hasTunnelRoutes(WfpApi& api, std::uint64_t tunnelLuid) {
  std::vector<RouteRow> rows;
  if (api.getIpForwardTable2(kAfInet, &rows) != status::kSuccess) return false;
  bool lower = false;
  bool upper = false;
  for (const RouteRow& row : rows) {
    if (row.interfaceLuid != tunnelLuid || row.prefixLength != 1) continue;
    // The first octet lands in the top byte, so an upper half that starts with octet 128 reads as
    // 0x80000000 and the lower half as 0.
    const std::uint32_t prefix =
        (std::uint32_t{row.prefixAddress[0]} << 24) | (std::uint32_t{row.prefixAddress[1]} << 16) |
        (std::uint32_t{row.prefixAddress[2]} << 8) | std::uint32_t{row.prefixAddress[3]};
    if (prefix == 0) lower = true;
    if (prefix == 0x80000000u) upper = true;
  }
  return lower && upper;
}

}  // namespace quillmere::guard
