/*
 * Models the Windows Filtering Platform, with the descriptor, adapter, route and file lookups used
 * beside it, in memory. A call that returns a status takes the engine's mutex, is recorded and may
 * meet a planned failure; calls on a session then have their handle checked. Reads and changes go
 * to the committed tables or, inside a transaction, to the session's own copy, which a commit puts
 * in place of the committed tables. Descriptors and application ids handed out stay registered as
 * live blocks until freed. Misuse, such as a stale handle or a missed free, is noted as a design
 * fault besides the status returned.
 */
#include "simulated_engine.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

namespace quillmere::guard::sim {
namespace {

std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text)
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The longest result is "0x", sixteen digits and the terminator, 19 bytes, which fits the buffer.
std::string hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// The text is 36 digits and dashes in two braces, 38 characters, so 40 bytes also hold the
// terminator.
std::string guidText(const Guid& guid) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
  return buffer;
}

std::string bytesText(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buffer[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    out += buffer;
  }
  return out;
}

// Changes ASCII letters and nothing else. Two paths that differ only in the case of an accented
// letter therefore stay two different files in files_.
char16_t lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

std::u16string lowered(std::u16string_view text) {
  std::u16string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// A two-letter SDDL name and the SID it stands for, as authority and sub-authorities: {5, {32,
// 544}} is S-1-5-32-544.
struct Alias {
  const char* name;
  SimSid sid;
};

// Read in both directions, by name in parseSid and by SID in sidSddl. Names and SIDs must both
// stay unique here, or a descriptor would not come back from its text as it went in.
const std::vector<Alias>& aliases() {
  static const std::vector<Alias> table{
      {"SY", {5, {18}}}, {"BA", {5, {32, 544}}}, {"BU", {5, {32, 545}}}, {"WD", {1, {0}}},
      {"AU", {5, {11}}}, {"LS", {5, {19}}},      {"NS", {5, {20}}},      {"CO", {3, {0}}},
  };
  return table;
}

struct Right {
  const char* name;
  std::uint32_t mask;
};

// "WD" stands here for a right and in aliases() for a SID. There is no clash, because parseAce
// looks the rights field up in this table and the SID field in the other.
const std::vector<Right>& rights() {
  static const std::vector<Right> table{
      {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
      {"FA", 0x001F01FF}, {"KA", 0x000F003F}, {"RC", 0x00020000}, {"SD", 0x00010000},
      {"WD", 0x00040000}, {"WO", 0x00080000},
  };
  return table;
}

struct AceTypeName {
  const char* name;
  std::uint8_t type;
};

// The two object types, 5 and 6, can be parsed and written, but getAce hands out no SID for them.
const std::vector<AceTypeName>& aceTypes() {
  static const std::vector<AceTypeName> table{{"A", 0}, {"D", 1}, {"OA", 5}, {"OD", 6}};
  return table;
}

struct AceFlagName {
  const char* name;
  std::uint8_t flag;
};

// One bit per name. The table's order is the order in which sddl() writes the flags, so "CIOI" is
// read as 0x3 and written back as "OICI".
const std::vector<AceFlagName>& aceFlags() {
  static const std::vector<AceFlagName> table{
      {"OI", 0x1}, {"CI", 0x2}, {"NP", 0x4}, {"IO", 0x8}, {"ID", 0x10}};
  return table;
}

// Takes an alias or the numeric form. "S-1-5-32-544" gives the numbers 5, 32 and 544: the first is
// the authority, the rest are the sub-authorities. An authority alone, as in "S-1-5", is accepted
// with an empty list.
bool parseSid(std::string_view text, SimSid* sid) {
  for (const Alias& alias : aliases()) {
    if (text == alias.name) {
      *sid = alias.sid;
      return true;
    }
  }
  if (text.substr(0, 4) != "S-1-") return false;
  std::vector<std::uint64_t> numbers;
  std::uint64_t current = 0;
  bool digits = false;
  for (char c : text.substr(4)) {
    if (c == '-') {
      // Two dashes in a row mean an empty number. The same flag, tested again after the loop,
      // refuses a trailing dash and a bare "S-1-".
      if (!digits) return false;
      numbers.push_back(current);
      current = 0;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      current = current * 10 + static_cast<std::uint64_t>(c - '0');
      // Holds a number to 48 bits, the width of an authority. Since it is tested after each digit,
      // the multiplication by ten starts from a value below 2^48 and cannot overflow 64 bits.
      if (current > 0xFFFFFFFFFFFFull) return false;
      digits = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  numbers.push_back(current);
  // One authority and at most 15 sub-authorities, the most a Windows SID can hold.
  if (numbers.size() > 16) return false;
  sid->authority = numbers[0];
  sid->subAuthorities.clear();
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    // Sub-authorities are 32 bits wide, narrower than the limit used while reading. On this return
    // *sid is already partly overwritten; both callers end their parse on false and do not use it.
    if (numbers[i] > 0xFFFFFFFFull) return false;
    sid->subAuthorities.push_back(static_cast<std::uint32_t>(numbers[i]));
  }
  return true;
}

// Reads a hexadecimal mask or a run of two-letter codes, whose masks are joined: "RCSD" gives
// 0x00020000 | 0x00010000 = 0x00030000. An empty field succeeds with a mask of 0.
bool parseRights(std::string_view text, std::uint32_t* mask) {
  *mask = 0;
  if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") {
    // Eight digits after the prefix fill the 32 bits; a ninth would push the first one out of the
    // mask.
    if (text.size() == 2 || text.size() > 10) return false;
    for (char c : text.substr(2)) {
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      *mask = (*mask << 4) | digit;
    }
    return true;
  }
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string_view code = text.substr(i, 2);
    auto it = std::find_if(rights().begin(), rights().end(),
                           [&](const Right& right) { return code == right.name; });
    if (it == rights().end()) return false;
    *mask |= it->mask;
  }
  return true;
}

// Reads the text between the parentheses of one entry. "A;OICI;GA;;;BA" gives type 0, flags 0x3,
// mask 0x10000000 and the SID S-1-5-32-544. Fields 3 and 4, the object GUIDs of SDDL, must be
// there but their content is not looked at. A bad SID has its own status; the other errors give
// kInvalidAcl.
Status parseAce(std::string_view text, SimAce* ace) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // Runs one step past the last character so that the field after the last semicolon is stored
  // too. Empty text therefore gives one empty field and fails the count below.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (fields.size() != 6) return status::kInvalidAcl;
  auto type = std::find_if(aceTypes().begin(), aceTypes().end(),
                           [&](const AceTypeName& t) { return fields[0] == t.name; });
  if (type == aceTypes().end()) return status::kInvalidAcl;
  ace->type = type->type;
  ace->flags = 0;
  if (fields[1].size() % 2 != 0) return status::kInvalidAcl;
  for (std::size_t i = 0; i < fields[1].size(); i += 2) {
    const std::string_view code = fields[1].substr(i, 2);
    auto flag = std::find_if(aceFlags().begin(), aceFlags().end(),
                             [&](const AceFlagName& f) { return code == f.name; });
    if (flag == aceFlags().end()) return status::kInvalidAcl;
    ace->flags = static_cast<std::uint8_t>(ace->flags | flag->flag);
  }
  if (!parseRights(fields[2], &ace->mask)) return status::kInvalidAcl;
  if (!parseSid(fields[5], &ace->sid)) return status::kInvalidSid;
  return status::kSuccess;
}

std::string sidSddl(const SimSid& sid) {
  for (const Alias& alias : aliases()) {
    if (alias.sid == sid) return alias.name;
  }
  return sid.text();
}

// Names a mask only when one table entry equals it whole. A combination such as 0x00030000 is
// written as "0x30000", which parseRights reads back to the same value.
std::string rightsSddl(std::uint32_t mask) {
  for (const Right& right : rights()) {
    if (right.mask == mask) return right.name;
  }
  return hex(mask);
}

// Memory handed to a caller.
struct SidNode {
  // A caller's opaque Sid is the address of such a node, and isWellKnownSid casts it back.
  SimSid sid;
};

// Carries its own SidNode so that getAce can point into the entry; the pointer lasts as long as
// the descriptor that holds the list.
struct AceNode {
  SimAce ace;
  SidNode sid;
};

struct AclNode {
  std::vector<AceNode> aces;
};

}  // namespace

// Base of the memory given to callers. It is polymorphic so that the engine can own blocks of
// different kinds in one map and tell them apart with dynamic_cast.
struct SimulatedEngine::Block {
  virtual ~Block() = default;
};

namespace {

// A live security descriptor. The owner, the access list and the SIDs given out by the getters are
// addresses inside this block, so they end when the descriptor is freed.
struct DescriptorBlock final : SimulatedEngine::Block {
  SimSecurity security;
  std::optional<SidNode> owner;
  std::optional<SidNode> group;
  AclNode acl;

  // The nodes are built from the member `security`, not from `content`, which has already been
  // moved from. This relies on `security` being initialised before the body runs.
  explicit DescriptorBlock(SimSecurity content) : security(std::move(content)) {
    if (security.owner) owner = SidNode{*security.owner};
    if (security.group) group = SidNode{*security.group};
    for (const SimAce& ace : security.aces)
      acl.aces.push_back({ace, {ace.sid}});
  }
};

// An application id as the caller sees it: `blob` is what is handed out and its data pointer leads
// into `bytes`, so both must live in the same block.
struct AppIdBlock final : SimulatedEngine::Block {
  std::vector<std::uint8_t> bytes;
  AppIdBlob blob;
};

}  // namespace

std::string SimSid::text() const {
  std::string out = "S-1-";
  out += std::to_string(authority);
  for (std::uint32_t sub : subAuthorities) {
    out += '-';
    out += std::to_string(sub);
  }
  return out;
}

// Writes the descriptor in the form parseSddl reads, for example "O:SYD:P(A;;GA;;;BA)". The three
// states of the list stay distinct: absent writes no D: section, null writes NO_ACCESS_CONTROL,
// and a present but empty list writes a bare "D:".
std::string SimSecurity::sddl() const {
  // Appended piece by piece: GCC 12 warns wrongly about `"literal" + std::string` at -O3.
  std::string out;
  if (owner) {
    out += "O:";
    out += sidSddl(*owner);
  }
  if (group) {
    out += "G:";
    out += sidSddl(*group);
  }
  if (dacl == DaclState::null) out += "D:NO_ACCESS_CONTROL";
  if (dacl == DaclState::present) {
    out += "D:";
    if (daclProtected) out += "P";
    for (const SimAce& ace : aces) {
      auto type = std::find_if(aceTypes().begin(), aceTypes().end(),
                               [&](const AceTypeName& t) { return t.type == ace.type; });
      out += '(';
      // A type without a name is shown as a number so that the text still tells what is stored;
      // parseAce does not accept that form.
      out += type != aceTypes().end() ? std::string(type->name) : hex(ace.type);
      out += ';';
      for (const AceFlagName& flag : aceFlags()) {
        if ((ace.flags & flag.flag) != 0) out += flag.name;
      }
      out += ';';
      out += rightsSddl(ace.mask);
      // Closes the rights field and leaves the two object GUID fields empty, which puts the SID in
      // the sixth place where parseAce looks for it.
      out += ";;;";
      out += sidSddl(ace.sid);
      out += ')';
    }
  }
  return out;
}

// Reads the sections in whatever order they come. The result is reset first and filled on the way,
// so after a failure it holds what was read up to the error. Empty text succeeds and leaves owner,
// group and list absent.
Status parseSddl(std::u16string_view text, SimSecurity* security) {
  *security = SimSecurity{};
  // Refusing anything outside ASCII first means that narrow() changes no character of the text.
  for (char16_t c : text) {
    if (c >= 0x80 || c == 0) return status::kInvalidParameter;
  }
  const std::string sddl = narrow(text);
  std::size_t pos = 0;
  // A section starts with one of four letters followed by a colon. The colon is what counts: in
  // "O:SYG:BA" the S at index 2 is followed by Y and belongs to the alias, while the G at index 4
  // starts the group.
  auto atSection = [&](std::size_t at) {
    return at + 1 < sddl.size() && sddl[at + 1] == ':' &&
           (sddl[at] == 'O' || sddl[at] == 'G' || sddl[at] == 'D' || sddl[at] == 'S');
  };
  while (pos < sddl.size()) {
    if (!atSection(pos)) return status::kInvalidParameter;
    const char section = sddl[pos];
    pos += 2;
    std::size_t end = pos;
    if (section == 'O' || section == 'G') {
      // A SID has no closing mark, so it reaches to the next section or to the end of the text.
      while (end < sddl.size() && !atSection(end))
        ++end;
      SimSid sid;
      if (!parseSid(std::string_view(sddl).substr(pos, end - pos), &sid)) {
        return status::kInvalidSid;
      }
      (section == 'O' ? security->owner : security->group) = sid;
      pos = end;
      continue;
    }
    if (section == 'S') return status::kInvalidParameter;  // no audit lists here
    // Tested before the flags below, where the leading N would be refused as an unknown flag.
    if (sddl.compare(pos, 17, "NO_ACCESS_CONTROL") == 0) {
      security->dacl = DaclState::null;
      pos += 17;
      continue;
    }
    security->dacl = DaclState::present;
    // P is kept. The inheritance marks AI and AR are accepted but not stored, so sddl() does not
    // write them back.
    while (pos < sddl.size() && sddl[pos] != '(' && !atSection(pos)) {
      if (sddl[pos] == 'P') {
        security->daclProtected = true;
        ++pos;
      } else if (sddl.compare(pos, 2, "AI") == 0 || sddl.compare(pos, 2, "AR") == 0) {
        pos += 2;
      } else {
        return status::kInvalidAcl;
      }
    }
    // Entries are kept in the order of the text. With none, the list stays present and empty,
    // which differs from a null list. Text left over after the last entry goes back to the outer
    // loop, where it must start a section.
    while (pos < sddl.size() && sddl[pos] == '(') {
      const std::size_t close = sddl.find(')', pos);
      if (close == std::string::npos) return status::kInvalidAcl;
      SimAce ace;
      const Status aceStatus =
          parseAce(std::string_view(sddl).substr(pos + 1, close - pos - 1), &ace);
      if (aceStatus != status::kSuccess) return aceStatus;
      security->aces.push_back(ace);
      pos = close + 1;
    }
  }
  return status::kSuccess;
}

// One line per object, for reading and comparing states. A filter shows how many conditions it has
// but not what they are, and the number of its weight but not the type, so two filters can differ
// and still read alike apart from their ids.
std::string describe(const Tables& tables) {
  std::ostringstream out;
  for (const auto& [key, provider] : tables.providers) {
    out << "provider " << guidText(key) << " \"" << narrow(provider.record.displayName)
        << "\" flags=" << hex(provider.record.flags)
        << " data=" << bytesText(provider.record.providerData)
        << " service=" << narrow(provider.record.serviceName.value_or(u""))
        << " sd=" << provider.security.sddl() << "\n";
  }
  for (const auto& [key, sublayer] : tables.sublayers) {
    out << "sublayer " << guidText(key) << " \"" << narrow(sublayer.record.displayName)
        << "\" flags=" << hex(sublayer.record.flags) << " provider="
        << (sublayer.record.providerKey ? guidText(*sublayer.record.providerKey) : "none")
        << " data=" << bytesText(sublayer.record.providerData)
        << " weight=" << sublayer.record.weight << " sd=" << sublayer.security.sddl() << "\n";
  }
  for (const auto& [id, filter] : tables.filters) {
    const FilterRecord& f = filter.record;
    out << "filter " << id << " layer=" << guidText(f.layerKey)
        << " sublayer=" << guidText(f.subLayerKey) << " action=" << hex(f.actionType)
        << " weight=" << f.weight.number << " flags=" << hex(f.flags)
        << " conditions=" << f.conditions.size() << " sd=" << filter.security.sddl() << "\n";
  }
  return out.str();
}

// The engine handle a caller holds is the address of this object. `process` names the SimulatedWfp
// that opened it, and use through another one is refused.
struct SimulatedEngine::Session {
  std::uint64_t id = 0;
  const SimulatedWfp* process = nullptr;
  SessionOptions options;
  bool inTransaction = false;
  // Has a meaning only while inTransaction is set; commit and abort leave the old value in place.
  bool readOnly = false;
  // A full copy of the tables made when a transaction begins, and empty outside one.
  Tables working;
};

// Holds a copy of the filters as they were when the enumeration was created, so adds and deletes
// made between two pages do not shift `next`.
struct SimulatedEngine::Enumeration {
  std::uint64_t session = 0;
  std::vector<FilterRecord> entries;
  std::size_t next = 0;
};

// Stored in lower case because getAppIdFromFileName looks paths up that way.
SimulatedEngine::SimulatedEngine() {
  files_.insert(lowered(systemDirectory_ + u"\\svchost.exe"));
}

// Defined here because the session, block and enumeration types are complete only in this source,
// and destroying their owning pointers needs the complete types.
SimulatedEngine::~SimulatedEngine() = default;

// Changes of a transaction still open are not in this copy; they appear after its commit.
Tables SimulatedEngine::committed() const {
  std::lock_guard lock(mutex_);
  return tables_;
}

// Gives the committed records with their conditions, which an enumeration through filterEnum
// leaves out.
std::vector<FilterRecord> SimulatedEngine::filters() const {
  std::lock_guard lock(mutex_);
  std::vector<FilterRecord> out;
  for (const auto& [id, filter] : tables_.filters)
    out.push_back(filter.record);
  return out;
}

std::optional<SimSecurity> SimulatedEngine::securityOfFilter(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = tables_.filters.find(id);
  if (it == tables_.filters.end()) return std::nullopt;
  return it->second.security;
}

std::optional<SimSecurity> SimulatedEngine::securityOfProvider(const Guid& key) const {
  std::lock_guard lock(mutex_);
  auto it = tables_.providers.find(key);
  if (it == tables_.providers.end()) return std::nullopt;
  return it->second.security;
}

std::optional<SimSecurity> SimulatedEngine::securityOfSublayer(const Guid& key) const {
  std::lock_guard lock(mutex_);
  auto it = tables_.sublayers.find(key);
  if (it == tables_.sublayers.end()) return std::nullopt;
  return it->second.security;
}

// Drops sessions at once instead of going through closeSession, so uncommitted work is lost and
// open enumerations are not noted as faults. Objects without the persistent flag go too. Blocks
// already handed out stay live, but a handle from before the restart is no longer open, and using
// it is a design fault.
void SimulatedEngine::restart() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
  enumerations_.clear();
  writer_ = 0;
  std::erase_if(tables_.providers, [](const auto& e) {
    return (e.second.record.flags & kProviderFlagPersistent) == 0;
  });
  std::erase_if(tables_.sublayers, [](const auto& e) {
    return (e.second.record.flags & kSublayerFlagPersistent) == 0;
  });
  std::erase_if(tables_.filters,
                [](const auto& e) { return (e.second.record.flags & kFilterFlagPersistent) == 0; });
}

std::size_t SimulatedEngine::openSessions() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// Counts read-only transactions as well as writing ones.
std::size_t SimulatedEngine::openTransactions() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      sessions_.begin(), sessions_.end(), [](const auto& e) { return e.second->inTransaction; }));
}

std::size_t SimulatedEngine::openEnumerations() const {
  std::lock_guard lock(mutex_);
  return enumerations_.size();
}

std::size_t SimulatedEngine::outstandingBlocks() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

std::vector<std::string> SimulatedEngine::designFaults() const {
  std::lock_guard lock(mutex_);
  return designFaults_;
}

void SimulatedEngine::clearDesignFaults() {
  std::lock_guard lock(mutex_);
  designFaults_.clear();
}

std::vector<std::string> SimulatedEngine::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Also drops the planned failures and actions. They are stored as absolute call numbers, so once
// the counts go back to zero they would strike later calls they were not meant for.
void SimulatedEngine::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  callsByName_.clear();
  failAt_.clear();
  failNamed_.clear();
  actions_.clear();
}

// `index` counts from now, with 1 for the next call. After 5 recorded calls, failCall(1) stores
// the key 6, the position enter() gives to that next call. An index of 0 names a call already made
// and has no effect.
void SimulatedEngine::failCall(std::size_t index, Status failure) {
  std::lock_guard lock(mutex_);
  failAt_[calls_.size() + index] = failure;
}

// Counts only calls of `function`, again from now: after 2 calls of it, nth = 3 stores the key 5.
// The name must be the one passed to enter(), such as "FwpmFilterAdd0".
void SimulatedEngine::failNthCallOf(std::string_view function, std::size_t nth, Status failure) {
  std::lock_guard lock(mutex_);
  auto it = callsByName_.find(function);
  const std::size_t sofar = it == callsByName_.end() ? 0 : it->second;
  failNamed_[{std::string(function), sofar + nth}] = failure;
}

// Drops the plans but keeps the recorded calls and their counts, so plans made afterwards still
// count from the right place.
void SimulatedEngine::clearFaults() {
  std::lock_guard lock(mutex_);
  failAt_.clear();
  failNamed_.clear();
  actions_.clear();
}

// Plans an action for a moment just before a call takes effect, for instance to change the state
// between two steps of the caller. It runs once, inside enter(), with the engine's mutex held by
// the calling thread.
void SimulatedEngine::beforeNthCallOf(std::string_view function, std::size_t nth,
                                      std::function<void()> action) {
  std::lock_guard lock(mutex_);
  auto it = callsByName_.find(function);
  const std::size_t sofar = it == callsByName_.end() ? 0 : it->second;
  actions_[{std::string(function), sofar + nth}] = std::move(action);
}

void SimulatedEngine::setAdapters(std::vector<AdapterRecord> adapters) {
  std::lock_guard lock(mutex_);
  adapters_ = std::move(adapters);
}

// Replaces the size computed from the adapter list; without a value the computed size is used
// again.
void SimulatedEngine::setAdapterBufferSize(std::optional<std::uint32_t> size) {
  std::lock_guard lock(mutex_);
  adapterBufferSize_ = size;
}

void SimulatedEngine::setRoutes(std::vector<RouteRow> routes) {
  std::lock_guard lock(mutex_);
  routes_ = std::move(routes);
}

// Once set, the source is asked at each route query and the rows of setRoutes are ignored; an
// empty function brings those rows back.
void SimulatedEngine::setRouteSource(std::function<std::vector<RouteRow>()> source) {
  std::lock_guard lock(mutex_);
  routeSource_ = std::move(source);
}

// files_ is left as it is, so files below the new directory have to be made known through addFile
// or setFileExists.
void SimulatedEngine::setSystemDirectory(std::u16string directory) {
  std::lock_guard lock(mutex_);
  systemDirectory_ = std::move(directory);
}

void SimulatedEngine::addFile(std::u16string path) {
  std::lock_guard lock(mutex_);
  files_.insert(lowered(path));
}

// A function set here is asked instead of files_. It gets the path as the caller wrote it, not in
// lower case.
void SimulatedEngine::setFileExists(std::function<bool(const std::u16string&)> exists) {
  std::lock_guard lock(mutex_);
  fileExists_ = std::move(exists);
}

// Builds the id from a device path in lower case, as UTF-16 bytes. For "C:\App.exe" the letter c
// is 2 places after a, so the volume digit is 3 and the text is "\device\harddiskvolume3\app.exe".
// The remainder keeps the volume to one digit, which makes drives a and j share volume 1. A path
// without a drive is only put in lower case.
std::vector<std::uint8_t> SimulatedEngine::appIdFor(std::u16string_view path) {
  std::u16string device = lowered(path);
  if (device.size() >= 2 && device[1] == u':') {
    device = u"\\device\\harddiskvolume" +
             std::u16string(1, static_cast<char16_t>(u'1' + (device[0] - u'a') % 9)) +
             device.substr(2);
  }
  std::vector<std::uint8_t> bytes;
  // Low byte first, as Windows stores UTF-16. The two zero bytes added after the loop are the
  // terminator, and they count in the size of the id.
  for (char16_t c : device) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Start of a recorded call; the mutex must be held. A planned action runs first, then the call is
// recorded, then planned failures are looked up. Callers return at once on a failure, so a planned
// one leaves the state and the outputs untouched while the call still shows in calls(). The lookup
// adds 1 because this call is not counted yet.
Status SimulatedEngine::enter(const char* function) {
  if (auto it =
          actions_.find(std::pair<std::string, std::size_t>(function, callsByName_[function] + 1));
      it != actions_.end()) {
    // Moved out and erased before it runs, so the action is used up even if it plans new ones or
    // clears the map.
    auto action = std::move(it->second);
    actions_.erase(it);
    action();
  }
  calls_.emplace_back(function);
  const std::size_t index = calls_.size();
  const std::size_t nth = ++callsByName_[function];
  // A failure planned by overall position wins over one planned by function name when both meet
  // the same call.
  if (auto it = failAt_.find(index); it != failAt_.end()) return it->second;
  if (auto it = failNamed_.find(std::pair<std::string, std::size_t>(function, nth));
      it != failNamed_.end()) {
    return it->second;
  }
  return status::kSuccess;
}

void SimulatedEngine::designFault(std::string text) {
  designFaults_.push_back(std::move(text));
}

// Compares the handle with the addresses of the open sessions and does not follow it, so a handle
// already closed is noted as a fault instead of being read.
SimulatedEngine::Session* SimulatedEngine::session(const SimulatedWfp& process, EngineHandle engine,
                                                   const char* function) {
  for (auto& [id, s] : sessions_) {
    if (s.get() == engine) {
      if (s->process != &process) {
        designFault(std::string(function) + " with another process's engine handle");
        return nullptr;
      }
      return s.get();
    }
  }
  designFault(std::string(function) + " with an engine handle that is not open");
  return nullptr;
}

// A session in a transaction sees its own uncommitted changes; one outside sees what is committed.
// In a read-only transaction the copy keeps showing the state at its beginning.
Tables& SimulatedEngine::readTables(Session& s) {
  return s.inTransaction ? s.working : tables_;
}

// Picks the tables a change goes to. Inside a writing transaction that is the working copy.
// Outside one the change is noted as a design fault but still made, directly in the committed
// tables.
Status SimulatedEngine::writeTables(Session& s, const char* function, Tables** tables) {
  if (s.inTransaction) {
    if (s.readOnly) return status::kFwpIncompatibleTransaction;
    *tables = &s.working;
    return status::kSuccess;
  }
  designFault(std::string(function) + " outside a transaction");
  // The writer must be another session here, since this one has no transaction. Its commit
  // replaces the tables whole and would wipe out a direct change. Nothing waits in this engine, so
  // the timeout is returned at once.
  if (writer_ != 0) return status::kFwpTimeout;
  *tables = &tables_;
  return status::kSuccess;
}

// Ends a session whatever state it is in. An open transaction is dropped as by an abort, because
// its changes exist only in the session's copy.
void SimulatedEngine::closeSession(std::uint64_t id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  Session& s = *it->second;
  // Without this no other session could write again, as the writer's mark would name a session
  // that is gone.
  if (s.inTransaction && !s.readOnly) writer_ = 0;
  for (auto e = enumerations_.begin(); e != enumerations_.end();) {
    if (e->second->session == id) {
      designFault("filter enumeration left open when its session closed");
      e = enumerations_.erase(e);
    } else {
      ++e;
    }
  }
  // Objects record the id of the dynamic session that added them, or 0 for an ordinary session, so
  // this removes what the closing session added and committed.
  if ((s.options.flags & kSessionFlagDynamic) != 0) {
    std::erase_if(tables_.filters, [id](const auto& e) { return e.second.dynamicSession == id; });
    std::erase_if(tables_.sublayers, [id](const auto& e) { return e.second.dynamicSession == id; });
    std::erase_if(tables_.providers, [id](const auto& e) { return e.second.dynamicSession == id; });
  }
  // Comes last because `s` refers to the session being erased.
  sessions_.erase(it);
}

// Cleans up as Windows does for a process that ends. An open session is closed without a fault of
// its own, but blocks not freed by then are reported in one fault with their number.
void SimulatedEngine::endProcess(const SimulatedWfp& process) {
  // The ids are gathered first because closeSession erases from the map this loop walks.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, s] : sessions_) {
    if (s->process == &process) ids.push_back(id);
  }
  for (std::uint64_t id : ids)
    closeSession(id);
  std::size_t leaked = 0;
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    if (it->second.process == &process) {
      ++leaked;
      it = blocks_.erase(it);
    } else {
      ++it;
    }
  }
  if (leaked != 0) designFault(std::to_string(leaked) + " returned blocks never freed");
}

// Registers a block under the address the caller will later hand back. For an application id that
// is the blob inside the block, not the block itself. Callers must therefore give out the returned
// key or that same blob address.
const void* SimulatedEngine::addBlock(std::unique_ptr<Block> block, bool local,
                                      const SimulatedWfp& process) {
  const void* key = block.get();
  if (auto* appId = dynamic_cast<AppIdBlock*>(block.get())) key = &appId->blob;
  blocks_[key] = LiveBlock{std::move(block), local, &process};
  return key;
}

// Looks the address up without following it, so a pointer that was freed or made up gives null.
SimulatedEngine::Block* SimulatedEngine::liveBlock(const void* pointer) {
  auto it = blocks_.find(pointer);
  return it == blocks_.end() ? nullptr : it->second.block.get();
}

void SimulatedEngine::freeBlock(const void* pointer, bool local, const char* function) {
  if (pointer == nullptr) return;
  auto it = blocks_.find(pointer);
  if (it == blocks_.end()) {
    designFault(std::string(function) + " of memory that is not live");
    return;
  }
  // A block freed by the wrong function is reported but still released below, so that the same
  // mistake is not counted again as a leak when the process ends.
  if (it->second.local != local) {
    designFault(std::string(function) + " of memory that another function must free");
  }
  blocks_.erase(it);
}

// Counts 448 bytes per adapter unless a size was set: three adapters need 1344.
std::uint32_t SimulatedEngine::neededAdapterSize() const {
  if (adapterBufferSize_) return *adapterBufferSize_;
  return static_cast<std::uint32_t>(448 * adapters_.size());
}

// --- SimulatedWfp ---

namespace {

// Tells getSecurityInfo which table to search. It is passed as a plain int because the enum is
// local to this source.
enum Kind { kProvider = 0, kSublayer = 1, kFilter = 2 };

bool isKnownLayer(const Guid& key) {
  return key == layer::kAleAuthConnectV4 || key == layer::kAleAuthRecvAcceptV4 ||
         key == layer::kAleAuthConnectV6 || key == layer::kAleAuthRecvAcceptV6;
}

bool isV6Layer(const Guid& key) {
  return key == layer::kAleAuthConnectV6 || key == layer::kAleAuthRecvAcceptV6;
}

bool isFlagsMatch(MatchType match) {
  return match == MatchType::flagsAllSet || match == MatchType::flagsAnySet ||
         match == MatchType::flagsNoneSet;
}

// The checks FwpmFilterAdd0 makes of one condition on one of the ALE authorisation layers.
Status checkCondition(const Guid& layerKey, const FilterCondition& condition) {
  const DataType type = condition.conditionValue.type;
  const Guid& field = condition.fieldKey;
  // A field takes one value type, chosen below; a field not in the chain is refused as unknown.
  DataType expected = DataType::empty;
  if (field == condition::kFlags) {
    expected = DataType::uint32;
  } else if (field == condition::kIpLocalInterface) {
    expected = DataType::uint64;
  } else if (field == condition::kAleAppId) {
    expected = DataType::byteBlob;
  } else if (field == condition::kIpRemoteAddress) {
    // An IPv6 address is a 16-byte array, which this engine does not take.
    if (isV6Layer(layerKey)) return status::kFwpTypeMismatch;
    expected = DataType::uint32;
  } else if (field == condition::kIpRemotePort || field == condition::kIpLocalPort) {
    expected = DataType::uint16;
  } else if (field == condition::kIpProtocol) {
    expected = DataType::uint8;
  } else {
    return status::kFwpConditionNotFound;
  }
  // Compares two yes-or-no answers: the flag match types belong to the flags field and to no
  // other. `equal` on kFlags and `flagsAllSet` on kIpProtocol both fail here.
  if (isFlagsMatch(condition.matchType) != (field == condition::kFlags)) {
    return status::kFwpMatchTypeMismatch;
  }
  // A condition without a value is accepted with `equal` alone. A flags condition cannot pass this
  // way, since the test above has already required a flag match of it.
  if (type == DataType::empty) {
    return condition.matchType == MatchType::equal ? status::kSuccess
                                                   : status::kFwpMatchTypeMismatch;
  }
  if (type != expected) return status::kFwpTypeMismatch;
  if (type == DataType::byteBlob && condition.conditionValue.bytes.empty()) {
    return status::kInvalidParameter;
  }
  return status::kSuccess;
}

}  // namespace

// The address of this object is its identity as a process: sessions and blocks keep it, so the
// object must stay in place while it has any. The default descriptor supplies whatever a caller's
// descriptor leaves out.
SimulatedWfp::SimulatedWfp(SimulatedEngine& engine, std::u16string defaultSddl) : engine_(engine) {
  parseSddl(defaultSddl, &defaultSecurity_);
}

// Common path of the calls on an open session: lock, record, check the handle, then run the body
// with the lock still held. A planned failure comes before the handle check, so it is returned
// even for a bad handle, and no fault is noted then.
template <class Body>
Status SimulatedWfp::inSession(EngineHandle engine, const char* function, Body&& body) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter(function)) return s;
  SimulatedEngine::Session* session = engine_.session(*this, engine, function);
  if (session == nullptr) return status::kInvalidHandle;
  return body(*session);
}

// As inSession, but the body also gets the tables to change. These can be the committed tables
// themselves, so a body has to finish its checks before its first write; otherwise a refused call
// would leave a partial change.
template <class Body>
Status SimulatedWfp::changing(EngineHandle engine, const char* function, Body&& body) {
  return inSession(engine, function, [&](SimulatedEngine::Session& session) -> Status {
    Tables* tables = nullptr;
    if (Status s = engine_.writeTables(session, function, &tables)) return s;
    return body(session, *tables);
  });
}

SimulatedWfp::~SimulatedWfp() {
  terminate();
}

void SimulatedWfp::terminate() {
  std::lock_guard lock(engine_.mutex_);
  // Lets the destructor follow an explicit terminate() without ending the process twice.
  if (ended_) return;
  ended_ = true;
  engine_.endProcess(*this);
}

Status SimulatedWfp::engineOpen(std::uint32_t authnService, const SessionOptions& session,
                                EngineHandle* engine) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("FwpmEngineOpen0")) return s;
  if (engine == nullptr) return status::kInvalidParameter;
  if (authnService != kAuthnServiceWinNt && authnService != 0xFFFFFFFFu) {
    return status::kInvalidParameter;
  }
  // The handle given out is the session's address. Moving the owning pointer into the map
  // afterwards does not move the session, so the handle stays valid until the session closes.
  auto s = std::make_unique<SimulatedEngine::Session>();
  s->id = engine_.nextSession_++;
  s->process = this;
  s->options = session;
  *engine = s.get();
  engine_.sessions_[s->id] = std::move(s);
  return status::kSuccess;
}

Status SimulatedWfp::engineClose(EngineHandle engine) {
  return inSession(engine, "FwpmEngineClose0", [&](SimulatedEngine::Session& s) -> Status {
    engine_.closeSession(s.id);
    return status::kSuccess;
  });
}

Status SimulatedWfp::transactionBegin(EngineHandle engine, std::uint32_t flags) {
  return inSession(engine, "FwpmTransactionBegin0", [&](SimulatedEngine::Session& s) -> Status {
    if (s.inTransaction) return status::kFwpTransactionInProgress;
    const bool readOnly = (flags & kTransactionReadOnly) != 0;
    if (!readOnly) {
      // One writing transaction at a time across the sessions. A second one gets the timeout
      // immediately, while read-only transactions may start beside it.
      if (engine_.writer_ != 0) return status::kFwpTimeout;
      engine_.writer_ = s.id;
    }
    s.inTransaction = true;
    s.readOnly = readOnly;
    // Copies the tables whole, which makes an abort trivial and keeps unfinished changes out of
    // other sessions' sight.
    s.working = engine_.tables_;
    return status::kSuccess;
  });
}

// A failure planned for this call returns before the body runs, so the transaction is still open
// afterwards and the caller has to abort it or close the session.
Status SimulatedWfp::transactionCommit(EngineHandle engine) {
  return inSession(engine, "FwpmTransactionCommit0", [&](SimulatedEngine::Session& s) -> Status {
    if (!s.inTransaction) return status::kFwpNoTransactionInProgress;
    if (!s.readOnly) {
      // The whole tables can be swapped because writer_ has refused other sessions' adds and
      // deletes since this transaction began.
      engine_.tables_ = std::move(s.working);
      engine_.writer_ = 0;
    }
    s.working = Tables{};
    s.inTransaction = false;
    return status::kSuccess;
  });
}

// The committed tables were not touched by the transaction, so dropping the copy undoes it. The
// counters for keys and filter ids are not set back.
Status SimulatedWfp::transactionAbort(EngineHandle engine) {
  return inSession(engine, "FwpmTransactionAbort0", [&](SimulatedEngine::Session& s) -> Status {
    if (!s.inTransaction) return status::kFwpNoTransactionInProgress;
    if (!s.readOnly) engine_.writer_ = 0;
    s.working = Tables{};
    s.inTransaction = false;
    return status::kSuccess;
  });
}

// Gives the security to store with a new object. A null descriptor takes the process default
// whole. Otherwise owner, group and list are filled in separately: a descriptor made from
// "D:P(A;;GA;;;BA)" keeps its list and takes the default's owner and group.
SimSecurity SimulatedWfp::securityFor(SecurityDescriptor sd, const char* function, Status* result) {
  *result = status::kSuccess;
  if (sd == nullptr) return defaultSecurity_;
  // The cast gives null both for an address that is not live and for a live block of another kind,
  // such as an application id.
  auto* block = dynamic_cast<DescriptorBlock*>(engine_.liveBlock(sd));
  if (block == nullptr) {
    engine_.designFault(std::string(function) + " with a security descriptor that is not live");
    *result = status::kInvalidParameter;
    return {};
  }
  // A copy, so the stored object does not depend on the descriptor, which the caller may free
  // right after the add.
  SimSecurity security = block->security;
  if (!security.owner) security.owner = defaultSecurity_.owner;
  if (!security.group) security.group = defaultSecurity_.group;
  // Only a missing list is replaced. A null list was asked for and is stored as such.
  if (security.dacl == DaclState::absent) {
    security.dacl = defaultSecurity_.dacl;
    security.daclProtected = defaultSecurity_.daclProtected;
    security.aces = defaultSecurity_.aces;
  }
  return security;
}

Status SimulatedWfp::providerAdd(EngineHandle engine, const ProviderRecord& provider,
                                 SecurityDescriptor sd) {
  const char* fn = "FwpmProviderAdd0";
  return changing(engine, fn, [&](SimulatedEngine::Session& s, Tables& tables) -> Status {
    Status result = status::kSuccess;
    SimSecurity security = securityFor(sd, fn, &result);
    if (result != status::kSuccess) return result;
    ProviderRecord record = provider;
    // A zero key asks the engine to make one. It goes into the stored copy; the caller's record is
    // not changed.
    if (record.providerKey.isZero()) {
      record.providerKey = Guid{0x51500000, static_cast<std::uint16_t>(engine_.nextKey_++), 0, {}};
    }
    if (tables.providers.contains(record.providerKey)) return status::kFwpAlreadyExists;
    const bool dynamic = (s.options.flags & kSessionFlagDynamic) != 0;
    tables.providers[record.providerKey] = {record, security, dynamic ? s.id : 0};
    return status::kSuccess;
  });
}

Status SimulatedWfp::providerGetByKey(EngineHandle engine, const Guid& key, ProviderRecord* out) {
  return inSession(engine, "FwpmProviderGetByKey0", [&](SimulatedEngine::Session& s) -> Status {
    const Tables& tables = engine_.readTables(s);
    auto it = tables.providers.find(key);
    if (it == tables.providers.end()) return status::kFwpProviderNotFound;
    *out = it->second.record;
    return status::kSuccess;
  });
}

// Refuses while a sublayer or filter in the same tables names this provider, so the order of
// removal is filters, sublayers, provider. Deletes made earlier in the same transaction already
// count.
Status SimulatedWfp::providerDeleteByKey(EngineHandle engine, const Guid& key) {
  return changing(engine, "FwpmProviderDeleteByKey0",
                  [&](SimulatedEngine::Session&, Tables& tables) -> Status {
                    if (!tables.providers.contains(key)) return status::kFwpProviderNotFound;
                    for (const auto& [k, sublayer] : tables.sublayers) {
                      if (sublayer.record.providerKey == key) return status::kFwpInUse;
                    }
                    for (const auto& [id, filter] : tables.filters) {
                      if (filter.record.providerKey == key) return status::kFwpInUse;
                    }
                    tables.providers.erase(key);
                    return status::kSuccess;
                  });
}

// Shared by the three kinds of object. It returns a new descriptor with just the parts asked for,
// which the caller frees with freeMemory. A part not asked for reads as absent: with the owner bit
// alone, getSecurityDescriptorDacl reports no list.
Status SimulatedWfp::getSecurityInfo(const char* function, EngineHandle engine, int kind,
                                     const Guid& key, std::uint32_t securityInfo,
                                     SecurityDescriptor* sd) {
  return inSession(engine, function, [&](SimulatedEngine::Session& s) -> Status {
    if (sd == nullptr) return status::kInvalidParameter;
    const Tables& tables = engine_.readTables(s);
    const SimSecurity* stored = nullptr;
    if (kind == kProvider) {
      auto it = tables.providers.find(key);
      if (it == tables.providers.end()) return status::kFwpProviderNotFound;
      stored = &it->second.security;
    } else if (kind == kSublayer) {
      auto it = tables.sublayers.find(key);
      if (it == tables.sublayers.end()) return status::kFwpSublayerNotFound;
      stored = &it->second.security;
    } else {
      // The table is keyed by filter id, so a search by key has to go through the filters.
      auto it = std::find_if(tables.filters.begin(), tables.filters.end(),
                             [&](const auto& e) { return e.second.record.filterKey == key; });
      if (it == tables.filters.end()) return status::kFwpFilterNotFound;
      stored = &it->second.security;
    }
    SimSecurity part;
    if ((securityInfo & kOwnerSecurityInformation) != 0) part.owner = stored->owner;
    if ((securityInfo & kGroupSecurityInformation) != 0) part.group = stored->group;
    if ((securityInfo & kDaclSecurityInformation) != 0) {
      part.dacl = stored->dacl;
      part.daclProtected = stored->daclProtected;
      part.aces = stored->aces;
    }
    *sd = engine_.addBlock(std::make_unique<DescriptorBlock>(std::move(part)), false, *this);
    return status::kSuccess;
  });
}

Status SimulatedWfp::providerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                                  std::uint32_t securityInfo,
                                                  SecurityDescriptor* sd) {
  return getSecurityInfo("FwpmProviderGetSecurityInfoByKey0", engine, kProvider, key, securityInfo,
                         sd);
}

Status SimulatedWfp::subLayerAdd(EngineHandle engine, const SublayerRecord& sublayer,
                                 SecurityDescriptor sd) {
  const char* fn = "FwpmSubLayerAdd0";
  return changing(engine, fn, [&](SimulatedEngine::Session& s, Tables& tables) -> Status {
    Status result = status::kSuccess;
    SimSecurity security = securityFor(sd, fn, &result);
    if (result != status::kSuccess) return result;
    // Looks in the tables the change goes to, so a provider added earlier in the same transaction
    // is found.
    if (sublayer.providerKey && !tables.providers.contains(*sublayer.providerKey)) {
      return status::kFwpProviderNotFound;
    }
    SublayerRecord record = sublayer;
    if (record.subLayerKey.isZero()) {
      record.subLayerKey = Guid{0x5b500000, static_cast<std::uint16_t>(engine_.nextKey_++), 0, {}};
    }
    if (tables.sublayers.contains(record.subLayerKey)) return status::kFwpAlreadyExists;
    const bool dynamic = (s.options.flags & kSessionFlagDynamic) != 0;
    tables.sublayers[record.subLayerKey] = {record, security, dynamic ? s.id : 0};
    return status::kSuccess;
  });
}

Status SimulatedWfp::subLayerGetByKey(EngineHandle engine, const Guid& key, SublayerRecord* out) {
  return inSession(engine, "FwpmSubLayerGetByKey0", [&](SimulatedEngine::Session& s) -> Status {
    const Tables& tables = engine_.readTables(s);
    auto it = tables.sublayers.find(key);
    if (it == tables.sublayers.end()) return status::kFwpSublayerNotFound;
    *out = it->second.record;
    return status::kSuccess;
  });
}

Status SimulatedWfp::subLayerDeleteByKey(EngineHandle engine, const Guid& key) {
  return changing(engine, "FwpmSubLayerDeleteByKey0",
                  [&](SimulatedEngine::Session&, Tables& tables) -> Status {
                    if (!tables.sublayers.contains(key)) return status::kFwpSublayerNotFound;
                    // Filters have to be deleted before the sublayer they sit in.
                    for (const auto& [id, filter] : tables.filters) {
                      if (filter.record.subLayerKey == key) return status::kFwpInUse;
                    }
                    tables.sublayers.erase(key);
                    return status::kSuccess;
                  });
}

Status SimulatedWfp::subLayerGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                                  std::uint32_t securityInfo,
                                                  SecurityDescriptor* sd) {
  return getSecurityInfo("FwpmSubLayerGetSecurityInfoByKey0", engine, kSublayer, key, securityInfo,
                         sd);
}

// Checks the record in a fixed order and returns the first problem: descriptor, flags, layer,
// sublayer, provider, action, weight, conditions, key. The sublayer and a named provider must
// therefore be added first, in the same transaction or before it.
Status SimulatedWfp::filterAdd(EngineHandle engine, const FilterRecord& filter,
                               SecurityDescriptor sd, std::uint64_t* id) {
  const char* fn = "FwpmFilterAdd0";
  return changing(engine, fn, [&](SimulatedEngine::Session& s, Tables& tables) -> Status {
    Status result = status::kSuccess;
    SimSecurity security = securityFor(sd, fn, &result);
    if (result != status::kSuccess) return result;
    if (filter.flags > 0x3FFF) return status::kFwpInvalidFlags;
    if (!isKnownLayer(filter.layerKey)) return status::kFwpLayerNotFound;
    if (!tables.sublayers.contains(filter.subLayerKey)) return status::kFwpSublayerNotFound;
    if (filter.providerKey && !tables.providers.contains(*filter.providerKey)) {
      return status::kFwpProviderNotFound;
    }
    if (filter.actionType != kActionBlock && filter.actionType != kActionPermit) {
      return status::kFwpInvalidActionType;
    }
    const Value& weight = filter.weight;
    // A weight may be left empty, be a 64-bit number of any size, or be an 8-bit number from 0 to
    // 15; an 8-bit 16 is refused.
    if (!(weight.type == DataType::empty || weight.type == DataType::uint64 ||
          (weight.type == DataType::uint8 && weight.number <= 15))) {
      return status::kFwpInvalidWeight;
    }
    for (const FilterCondition& condition : filter.conditions) {
      if (Status c = checkCondition(filter.layerKey, condition)) return c;
    }
    FilterRecord record = filter;
    if (record.filterKey.isZero()) {
      const std::uint64_t n = engine_.nextKey_++;
      // Spreads the counter over the key: n = 0x12345 gives 0xf1172345 as the first part, 0x0001
      // as the second and 0x45 as the last byte.
      record.filterKey = Guid{0xf1170000u | static_cast<std::uint32_t>(n & 0xFFFF),
                              static_cast<std::uint16_t>(n >> 16),
                              0x4000,
                              {0x80, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(n & 0xFF)}};
    }
    if (!filter.filterKey.isZero()) {  // a key the engine makes is new by construction
      for (const auto& [existing, stored] : tables.filters) {
        if (stored.record.filterKey == record.filterKey) return status::kFwpAlreadyExists;
      }
    }
    // Taken from a counter that no abort or restart sets back, so the id of a deleted or abandoned
    // filter is not given out again.
    record.filterId = engine_.nextFilterId_++;
    const bool dynamic = (s.options.flags & kSessionFlagDynamic) != 0;
    tables.filters[record.filterId] = {record, security, dynamic ? s.id : 0};
    if (id != nullptr) *id = record.filterId;
    return status::kSuccess;
  });
}

Status SimulatedWfp::filterDeleteById(EngineHandle engine, std::uint64_t id) {
  return changing(engine, "FwpmFilterDeleteById0",
                  [&](SimulatedEngine::Session&, Tables& tables) -> Status {
                    if (tables.filters.erase(id) == 0) return status::kFwpFilterNotFound;
                    return status::kSuccess;
                  });
}

// Takes its copy from the tables the session reads, so filters the session has added but not
// committed are included. The handle has to be destroyed before the session closes, or a design
// fault is noted.
Status SimulatedWfp::filterCreateEnumHandle(EngineHandle engine, EnumHandle* enumHandle) {
  return inSession(engine, "FwpmFilterCreateEnumHandle0",
                   [&](SimulatedEngine::Session& s) -> Status {
                     if (enumHandle == nullptr) return status::kInvalidParameter;
                     auto enumeration = std::make_unique<SimulatedEngine::Enumeration>();
                     enumeration->session = s.id;
                     for (const auto& [id, filter] : engine_.readTables(s).filters) {
                       FilterRecord entry = filter.record;
                       // Entries are listed without conditions, so a caller cannot judge a
                       // filter's conditions from an enumeration.
                       entry.conditions.clear();
                       enumeration->entries.push_back(std::move(entry));
                     }
                     *enumHandle = enumeration.get();
                     // std::move is only a cast here; the pointer is moved by the assignment,
                     // after the subscript has used its address as the key.
                     engine_.enumerations_[enumeration.get()] = std::move(enumeration);
                     return status::kSuccess;
                   });
}

// Gives the next page and succeeds even when nothing is left. With 5 filters and 2 requested per
// call the pages hold 2, 2, 1 and then 0 entries, so a short or empty page marks the end.
Status SimulatedWfp::filterEnum(EngineHandle engine, EnumHandle enumHandle, std::uint32_t requested,
                                std::vector<FilterRecord>* entries) {
  return inSession(engine, "FwpmFilterEnum0", [&](SimulatedEngine::Session& s) -> Status {
    auto it = engine_.enumerations_.find(enumHandle);
    if (it == engine_.enumerations_.end() || it->second->session != s.id) {
      engine_.designFault("FwpmFilterEnum0 with an enumeration handle not of this session");
      return status::kInvalidHandle;
    }
    auto& enumeration = *it->second;
    entries->clear();
    while (entries->size() < requested && enumeration.next < enumeration.entries.size()) {
      entries->push_back(enumeration.entries[enumeration.next++]);
    }
    return status::kSuccess;
  });
}

Status SimulatedWfp::filterDestroyEnumHandle(EngineHandle engine, EnumHandle enumHandle) {
  return inSession(engine, "FwpmFilterDestroyEnumHandle0",
                   [&](SimulatedEngine::Session& s) -> Status {
                     auto it = engine_.enumerations_.find(enumHandle);
                     if (it == engine_.enumerations_.end() || it->second->session != s.id) {
                       engine_.designFault(
                           "FwpmFilterDestroyEnumHandle0 with an enumeration handle not of this "
                           "session");
                       return status::kInvalidHandle;
                     }
                     engine_.enumerations_.erase(it);
                     return status::kSuccess;
                   });
}

Status SimulatedWfp::filterGetSecurityInfoByKey(EngineHandle engine, const Guid& key,
                                                std::uint32_t securityInfo,
                                                SecurityDescriptor* sd) {
  return getSecurityInfo("FwpmFilterGetSecurityInfoByKey0", engine, kFilter, key, securityInfo, sd);
}

// Succeeds only for a path that is known to exist, judged by the function from setFileExists or
// else by files_. The caller frees the result with freeAppId.
Status SimulatedWfp::getAppIdFromFileName(const char16_t* fileName, AppIdBlob** appId) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("FwpmGetAppIdFromFileName0")) return s;
  if (fileName == nullptr || appId == nullptr) return status::kInvalidParameter;
  const std::u16string path(fileName);
  const bool exists =
      engine_.fileExists_ ? engine_.fileExists_(path) : engine_.files_.contains(lowered(path));
  if (!exists) return status::kFileNotFound;
  auto block = std::make_unique<AppIdBlock>();
  block->bytes = SimulatedEngine::appIdFor(path);
  block->blob.size = static_cast<std::uint32_t>(block->bytes.size());
  // Set after `bytes` has its final content, since filling the vector later could move its buffer
  // and leave the blob pointing at old memory.
  block->blob.data = block->bytes.data();
  AppIdBlob* blob = &block->blob;
  engine_.addBlock(std::move(block), false, *this);
  *appId = blob;
  return status::kSuccess;
}

// Frees do not pass through enter(): they are not recorded as calls and cannot be made to fail,
// but a wrong free is noted as a design fault.
void SimulatedWfp::freeAppId(AppIdBlob* appId) {
  std::lock_guard lock(engine_.mutex_);
  engine_.freeBlock(appId, false, "FwpmFreeMemory0");
}

void SimulatedWfp::freeMemory(const void* block) {
  std::lock_guard lock(engine_.mutex_);
  engine_.freeBlock(block, false, "FwpmFreeMemory0");
}

// The descriptor is registered as local memory, so it has to be released with localFree, unlike
// those from getSecurityInfo. When the text cannot be parsed, no block is made and *sd is left
// alone.
Status SimulatedWfp::convertStringSecurityDescriptor(const char16_t* sddl, std::uint32_t revision,
                                                     SecurityDescriptor* sd) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("ConvertStringSecurityDescriptorToSecurityDescriptorW")) return s;
  if (sddl == nullptr || sd == nullptr) return status::kInvalidParameter;
  if (revision != kSddlRevision1) return status::kUnknownRevision;
  SimSecurity security;
  if (Status parsed = parseSddl(sddl, &security)) return parsed;
  *sd = engine_.addBlock(std::make_unique<DescriptorBlock>(std::move(security)), true, *this);
  return status::kSuccess;
}

void SimulatedWfp::localFree(const void* block) {
  std::lock_guard lock(engine_.mutex_);
  engine_.freeBlock(block, true, "LocalFree");
}

// A descriptor without an owner is a success with a null owner, so callers must test the pointer
// as well as the status. The pointer ends with the descriptor.
Status SimulatedWfp::getSecurityDescriptorOwner(SecurityDescriptor sd, Sid* owner,
                                                bool* defaulted) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetSecurityDescriptorOwner")) return s;
  auto* block = dynamic_cast<DescriptorBlock*>(engine_.liveBlock(sd));
  if (block == nullptr) {
    engine_.designFault("GetSecurityDescriptorOwner of a descriptor that is not live");
    return status::kInvalidParameter;
  }
  *owner = block->owner ? &*block->owner : nullptr;
  *defaulted = false;
  return status::kSuccess;
}

// Tells three states apart through two outputs: absent gives present = false and a null list, a
// null list gives present = true with null, and a real list, even an empty one, gives present =
// true with a pointer.
Status SimulatedWfp::getSecurityDescriptorDacl(SecurityDescriptor sd, bool* present, Acl* dacl,
                                               bool* defaulted) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetSecurityDescriptorDacl")) return s;
  auto* block = dynamic_cast<DescriptorBlock*>(engine_.liveBlock(sd));
  if (block == nullptr) {
    engine_.designFault("GetSecurityDescriptorDacl of a descriptor that is not live");
    return status::kInvalidParameter;
  }
  *present = block->security.dacl != DaclState::absent;
  *dacl = block->security.dacl == DaclState::present ? &block->acl : nullptr;
  *defaulted = false;
  return status::kSuccess;
}

Status SimulatedWfp::getSecurityDescriptorControl(SecurityDescriptor sd, std::uint16_t* control,
                                                  std::uint32_t* revision) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetSecurityDescriptorControl")) return s;
  auto* block = dynamic_cast<DescriptorBlock*>(engine_.liveBlock(sd));
  if (block == nullptr) {
    engine_.designFault("GetSecurityDescriptorControl of a descriptor that is not live");
    return status::kInvalidParameter;
  }
  std::uint16_t bits = kSeSelfRelative;
  // Set for a null list too, since that is a list that was given, only without entries to check.
  if (block->security.dacl != DaclState::absent) bits |= kSeDaclPresent;
  if (block->security.daclProtected) bits |= kSeDaclProtected;
  *control = bits;
  *revision = kSddlRevision1;
  return status::kSuccess;
}

// Takes the pointer as it is, so `acl` must be a list from getSecurityDescriptorDacl whose
// descriptor is still live, and not null.
std::uint32_t SimulatedWfp::aclAceCount(Acl acl) {
  return static_cast<std::uint32_t>(static_cast<const AclNode*>(acl)->aces.size());
}

Status SimulatedWfp::getAce(Acl acl, std::uint32_t index, AceView* ace) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetAce")) return s;
  const auto* node = static_cast<const AclNode*>(acl);
  if (node == nullptr || index >= node->aces.size()) return status::kInvalidParameter;
  const AceNode& entry = node->aces[index];
  ace->type = entry.ace.type;
  ace->flags = entry.ace.flags;
  ace->mask = entry.ace.mask;
  // Plain allow and deny entries give their SID; other types give null, so a caller has to test
  // the type or the pointer before using it.
  const bool simple =
      entry.ace.type == kAccessAllowedAceType || entry.ace.type == kAccessDeniedAceType;
  ace->sid = simple ? &entry.sid : nullptr;
  return status::kSuccess;
}

// `sid` must be null or come from getSecurityDescriptorOwner or getAce, because it is cast back to
// the node behind it. Null matches no type.
bool SimulatedWfp::isWellKnownSid(Sid sid, WellKnownSid type) {
  if (sid == nullptr) return false;
  const SimSid& value = static_cast<const SidNode*>(sid)->sid;
  switch (type) {
    case WellKnownSid::localSystem:
      return value == SimSid{5, {18}};
    case WellKnownSid::builtinAdministrators:
      return value == SimSid{5, {32, 544}};
  }
  return false;
}

// Follows the two-step pattern of the Windows call: a null list or a size too small stores the
// needed size and returns the overflow status, and a second call with that size gets the adapters.
// With two adapters and no size set, that is 896. The family is checked, but the list is not
// filtered by it.
Status SimulatedWfp::getAdaptersAddresses(std::uint32_t family, std::uint32_t flags,
                                          std::uint32_t* size,
                                          std::vector<AdapterRecord>* adapters) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetAdaptersAddresses")) return s;
  (void)flags;
  if (size == nullptr || (family != kAfInet && family != kAfInet6 && family != 0)) {
    return status::kInvalidParameter;
  }
  // Comes before the size check, so with no adapters the caller gets this status and *size stays
  // as it was.
  if (engine_.adapters_.empty()) return status::kNoData;
  const std::uint32_t needed = engine_.neededAdapterSize();
  if (adapters == nullptr || *size < needed) {
    *size = needed;
    return status::kBufferOverflow;
  }
  *adapters = engine_.adapters_;
  return status::kSuccess;
}

Status SimulatedWfp::getIpForwardTable2(std::uint16_t family, std::vector<RouteRow>* rows) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetIpForwardTable2")) return s;
  rows->clear();
  const auto routes = engine_.routeSource_ ? engine_.routeSource_() : engine_.routes_;
  for (const RouteRow& row : routes) {
    // Family 0 asks for the rows of every family.
    if (family == 0 || row.family == family) rows->push_back(row);
  }
  return status::kSuccess;
}

Status SimulatedWfp::getSystemDirectory(std::u16string* directory) {
  std::lock_guard lock(engine_.mutex_);
  if (Status s = engine_.enter("GetSystemDirectoryW")) return s;
  // Stands for a caller's buffer of 260 units: a directory of 259 still fits with its terminator,
  // one of 260 does not.
  if (engine_.systemDirectory_.size() >= 260) return status::kInsufficientBuffer;
  *directory = engine_.systemDirectory_;
  return status::kSuccess;
}

}  // namespace quillmere::guard::sim
