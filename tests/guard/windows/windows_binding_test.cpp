// The Windows binding's advapi32, iphlpapi and kernel32 half on the real functions (under Wine
// on the build machine): the library's own descriptor reads back through the same calls the
// object security check makes on descriptors of the filtering engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "system_api.h"
#include "wfp_guard.h"

namespace quillmere::guard {
namespace {

// Runs the binding returned by systemWfp() against the real system functions. Two tests turn a
// descriptor string into a LocalSecurityDescriptor and read its owner, DACL and control bits back,
// once for the library's own string and once for one that differs in each of these. The owner, the
// DACL and the entries' SIDs point into the descriptor, so sd has to outlive their use. The last
// test reads the system directory, the adapters and the IPv4 routes, and accepts whatever network
// setup the machine has.
TEST(WindowsBindingTest, TheLibrarysDescriptorReadsBackThroughAdvapi32) {
  WfpApi& api = systemWfp();
  LocalSecurityDescriptor sd(api);
  ASSERT_EQ(api.convertStringSecurityDescriptor(kObjectSddl, kSddlRevision1, sd.out()), 0u);

  Sid owner = nullptr;
  bool defaulted = true;
  ASSERT_EQ(api.getSecurityDescriptorOwner(sd.get(), &owner, &defaulted), 0u);
  EXPECT_TRUE(api.isWellKnownSid(owner, WellKnownSid::localSystem));
  EXPECT_FALSE(api.isWellKnownSid(owner, WellKnownSid::builtinAdministrators));

  bool present = false;
  Acl dacl = nullptr;
  ASSERT_EQ(api.getSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted), 0u);
  ASSERT_TRUE(present);
  // A DACL can be present and still null, which grants everyone full access, so the flag alone is
  // not enough.
  ASSERT_NE(dacl, nullptr);
  std::uint16_t control = 0;
  std::uint32_t revision = 0;
  ASSERT_EQ(api.getSecurityDescriptorControl(sd.get(), &control, &revision), 0u);
  // The protected bit keeps entries of a parent object from being inherited into this DACL.
  EXPECT_NE(control & kSeDaclProtected, 0);

  ASSERT_EQ(api.aclAceCount(dacl), 2u);
  // The order counts: entry i is compared with expected[i].
  const WellKnownSid expected[] = {WellKnownSid::localSystem, WellKnownSid::builtinAdministrators};
  for (std::uint32_t i = 0; i < 2; ++i) {
    AceView ace;
    ASSERT_EQ(api.getAce(dacl, i, &ace), 0u);
    EXPECT_EQ(ace.type, kAccessAllowedAceType);
    EXPECT_EQ(ace.mask, static_cast<std::uint32_t>(GENERIC_ALL));
    EXPECT_TRUE(api.isWellKnownSid(ace.sid, expected[i]));
  }
  // Valid indexes are 0 and 1, so 2 is the first that has to fail.
  AceView beyond;
  EXPECT_NE(api.getAce(dacl, 2, &beyond), 0u);
}

TEST(WindowsBindingTest, ADescriptorThatIsNotTheLibrarysShowsWhy) {
  WfpApi& api = systemWfp();
  LocalSecurityDescriptor sd(api);
  // The owner is the built-in Users group, and the one entry denies everyone all access. There is
  // no P flag after "D:", so the protected bit stays clear.
  ASSERT_EQ(api.convertStringSecurityDescriptor(u"O:BUD:(D;;GA;;;WD)", kSddlRevision1, sd.out()),
            0u);
  Sid owner = nullptr;
  bool defaulted = false;
  ASSERT_EQ(api.getSecurityDescriptorOwner(sd.get(), &owner, &defaulted), 0u);
  EXPECT_FALSE(api.isWellKnownSid(owner, WellKnownSid::localSystem));
  EXPECT_FALSE(api.isWellKnownSid(owner, WellKnownSid::builtinAdministrators));
  bool present = false;
  Acl dacl = nullptr;
  ASSERT_EQ(api.getSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted), 0u);
  std::uint16_t control = 0;
  std::uint32_t revision = 0;
  ASSERT_EQ(api.getSecurityDescriptorControl(sd.get(), &control, &revision), 0u);
  EXPECT_EQ(control & kSeDaclProtected, 0);
  AceView ace;
  ASSERT_EQ(api.getAce(dacl, 0, &ace), 0u);
  EXPECT_EQ(ace.type, kAccessDeniedAceType);

  LocalSecurityDescriptor broken(api);
  // The entry lacks its closing parenthesis, so the conversion fails and the holder keeps null.
  EXPECT_NE(api.convertStringSecurityDescriptor(u"D:(A;;GA;;;SY", kSddlRevision1, broken.out()),
            0u);
  EXPECT_EQ(broken.get(), nullptr);
}

TEST(WindowsBindingTest, SystemDirectoryAdaptersAndRoutesAreRead) {
  WfpApi& api = systemWfp();
  std::u16string directory;
  ASSERT_EQ(api.getSystemDirectory(&directory), 0u);
  std::u16string lower = directory;
  // The case of the folder name differs between systems, so ASCII letters are lowered before
  // comparing.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; });
  EXPECT_GE(lower.size(), 9u);
  // The suffix has nine characters: C:\Windows\System32 has 19, so the comparison starts at index
  // 10, the last backslash.
  EXPECT_EQ(lower.substr(lower.size() - 9), u"\\system32");

  // The size question, then the list; whatever the adapters, the broadcast address leads.
  std::uint32_t size = 0;
  const Status asked = api.getAdaptersAddresses(kAfInet, 0, &size, nullptr);
  // With no buffer given, overflow is the answer that carries the needed size. Another status,
  // such as one for no adapters, skips the second call.
  if (asked == status::kBufferOverflow) {
    EXPECT_GT(size, 0u);
    std::vector<AdapterRecord> adapters;
    EXPECT_EQ(api.getAdaptersAddresses(kAfInet, 0, &size, &adapters), 0u);
  }
  const auto servers = listDhcpServers(api);
  ASSERT_FALSE(servers.empty());
  EXPECT_EQ(servers.front(), 0xFFFFFFFFu);

  std::vector<RouteRow> rows;
  // A failed read is let pass; rows that do arrive must be of the family asked for, with a prefix
  // that fits a 32-bit address.
  if (api.getIpForwardTable2(kAfInet, &rows) == 0) {
    for (const RouteRow& row : rows) {
      EXPECT_EQ(row.family, kAfInet);
      EXPECT_LE(row.prefixLength, 32);
    }
  }
}

}  // namespace
}  // namespace quillmere::guard
