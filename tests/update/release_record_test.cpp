/*
 * Checks that the writing and the reading side of a release agree: the installer's file name, the
 * record releaseRecord makes from an artifact, and the rules by which UpdateInfo::fromReport
 * trusts that record. The record tests start from newer(), change one thing, and pass the result
 * through the writer, the check, or both. recordMismatches stands beside the check and compares a
 * record with the artifact itself, which catches plausible values that the trust rules cannot
 * judge. The expectations depend on the running version being 1.2.48 build 54.
 */
#include <gtest/gtest.h>

#include "core/build/build_settings.h"
#include "core/errors.h"
#include "core/text/text.h"
#include "update/release_record.h"

namespace quillmere::update {
namespace {

// Has 64 hexadecimal digits, the length the trust rules ask for, and contains letters, so its
// upper-case form is a different string.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One patch and one build above the running 1.2.48 build 54, so a record made from it announces an
// update.
ReleaseArtifact newer() {
  return ReleaseArtifact{WindowsReleaseVersion::parse("1.2.49", 55),
                         48213017,
                         kDigest,
                         "stable",
                         false,
                         "Faster start."};
}

TEST(ReleaseRecord, InstallerNames) {
  EXPECT_EQ(installerFileName(currentVersion()), "QuillmereVPN-1.2.48-54.exe");
  // Reading a name is the reverse of making one: the build after the hyphen becomes the fourth
  // part.
  EXPECT_EQ(versionOfInstallerName("QuillmereVPN-1.2.49-55.exe").parts(),
            (std::array<std::int64_t, 4>{1, 2, 49, 55}));
  // A name has to be spelled exactly as installerFileName would write it. Among those refused are
  // a missing build, build 0, a leading zero, a plus sign for the hyphen, another letter case and
  // a build out of range.
  for (const char* name :
       {"QuillmereVPN-1.2.48.exe", "QuillmereVPN-1.2.48-0.exe", "QuillmereVPN-01.2.48-54.exe",
        "QuillmereVPN-1.2.48+54.exe", "QuillmereVPN-1.2.48-5-4.exe", "QuillmereVPN-1.2.48-54.EXE",
        "quillmerevpn-1.2.48-54.exe", "QuillmereVPN-1.2.48-54.exe.exe",
        "QuillmereVPN-1.2.48-70000.exe", "QuillmereVPN--54.exe"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(versionOfInstallerName(name), FormatError);
  }
}

// The record the tool writes is the one the update check trusts, with the address the check
// builds itself; one field tampered, it is refused either by the check's own trust rules or, for
// a size or digest that still looks plausible, by the check against the installer's bytes.
TEST(ReleaseRecord, TheCheckTrustsTheRecordAndRefusesEachTamperedField) {
  const json::Json record = releaseRecord(newer());
  const std::string address =
      std::string(build::kReleaseDownloadLocation) + "/QuillmereVPN-1.2.49-55.exe";
  // The whole object is compared, so a field added to the record or a number written as text fails
  // here.
  EXPECT_EQ(record, (json::Json{{"version", "1.2.49"},
                                {"build_number", 55},
                                {"platform", "windows"},
                                {"channel", "stable"},
                                {"approval_status", "approved"},
                                {"size_bytes", 48213017},
                                {"sha256", kDigest},
                                {"download_url", address},
                                {"is_forced", false},
                                {"release_notes", "Faster start."}}));
  const UpdateInfo info = UpdateInfo::fromReport(record);
  // An assertion that ends the test, since the next line dereferences the optional.
  ASSERT_TRUE(info.trustedRelease);
  EXPECT_EQ(info.trustedRelease->downloadUri, address);
  EXPECT_EQ(info.downloadUrl, address);
  EXPECT_TRUE(info.updateAvailable);
  EXPECT_TRUE(recordMismatches(record, newer()).empty());

  struct Case {
    const char* field;
    json::Json value;
    bool trustedByTheCheck;  // the trust rules alone cannot tell
    const char* problem;     // the first one recordMismatches gives
  };
  const std::string upperHost = text::toUpperAscii(address.substr(0, address.find('/', 8))) +
                                address.substr(address.find('/', 8));
  std::string flippedDigest = kDigest;
  // Swapping in 0 or 1 always changes the digit and keeps it hexadecimal; here the 4 at index 10
  // becomes 0.
  flippedDigest[10] = flippedDigest[10] == '0' ? '1' : '0';
  // 536870913 is one more than 512 MiB (536870912). With version 1.2.50 or build 56, the address
  // still names 1.2.49-55, so the address rule is the one that fails. "1.2.49+56" contradicts
  // build_number 55 before any address is compared. An upper-case digest is the same digest, so it
  // is trusted and gives no mismatch.
  const Case cases[] = {
      {"size_bytes", 48213018, true, "size_bytes differs"},
      {"size_bytes", 0, false, "Invalid artifact metadata"},
      {"size_bytes", 536870913, false, "Invalid artifact metadata"},
      {"size_bytes", "48213017", false, "Approved release metadata unavailable"},
      {"size_bytes", 48213017.0, false, "Approved release metadata unavailable"},
      {"sha256", flippedDigest, true, "sha256 differs"},
      {"sha256", text::toUpperAscii(kDigest), true, ""},
      {"sha256", kDigest.substr(1), false, "Invalid artifact metadata"},
      {"sha256", kDigest.substr(1) + "g", false, "Invalid artifact metadata"},
      {"download_url", address + "/", false, "Unapproved update origin or path"},
      {"download_url", upperHost, false, "Unapproved update origin or path"},
      {"download_url", "http" + address.substr(5), false, "Unapproved update origin or path"},
      {"download_url", text::toLowerAscii(address), false, "Unapproved update origin or path"},
      {"download_url", address + "?x=1", false, "Unapproved update origin or path"},
      {"channel", "beta", false, "Approved release metadata unavailable"},
      {"channel", "Stable", false, "Approved release metadata unavailable"},
      {"platform", "macos", false, "Approved release metadata unavailable"},
      {"approval_status", "pending", false, "Approved release metadata unavailable"},
      {"version", "1.2.50", false, "Unapproved update origin or path"},
      {"build_number", 56, false, "Unapproved update origin or path"},
      {"version", "1.2.49+56", false, "Inconsistent release build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value.dump());
    json::Json tampered = record;
    tampered[c.field] = c.value;
    // Stays empty when fromReport throws, as it does for "1.2.49+56"; the comparison below then
    // counts the record as untrusted.
    std::optional<UpdateInfo> checked;
    try {
      checked = UpdateInfo::fromReport(tampered);
    } catch (const FormatError&) {
      // A version the check cannot read ends the check (the fallback): nothing trusted either.
    }
    EXPECT_EQ(checked && checked->trustedRelease.has_value(), c.trustedByTheCheck);
    if (checked && !c.trustedByTheCheck) {
      // An untrusted record must not pass on its own address: the user is sent to the install page
      // instead.
      EXPECT_EQ(checked->downloadUrl, build::kWindowsInstallPage);
    }
    const std::vector<std::string> problems = recordMismatches(tampered, newer());
    // An empty problem means that the record still matches the artifact. Otherwise the first
    // problem alone is compared, so later ones may follow it.
    if (*c.problem) {
      ASSERT_FALSE(problems.empty());
      EXPECT_EQ(problems.front(), c.problem);
    } else {
      EXPECT_TRUE(problems.empty());
    }
  }
  // The record of another channel is what the tool writes when asked; it announces the version
  // and the check trusts no installer of it, and it is not the stable installer's record.
  ReleaseArtifact beta = newer();
  beta.channel = "beta";
  const UpdateInfo betaInfo = UpdateInfo::fromReport(releaseRecord(beta));
  EXPECT_TRUE(betaInfo.updateAvailable);
  EXPECT_FALSE(betaInfo.trustedRelease);
  ReleaseArtifact forced = newer();
  forced.isForced = true;
  forced.notes.reset();
  EXPECT_TRUE(UpdateInfo::fromReport(releaseRecord(forced)).isForced);
  // Missing notes leave the field out of the record; it is not written as null or as empty text.
  EXPECT_FALSE(releaseRecord(forced).contains("release_notes"));
}

TEST(ReleaseRecord, NoRecordTheTrustRulesWouldRefuse) {
  // The two sizes lie just outside the accepted range, one at each end. The writer refuses them
  // with ArgumentError, so no such record comes into being.
  for (const std::int64_t size : {std::int64_t{0}, std::int64_t{536870913}}) {
    ReleaseArtifact artifact = newer();
    artifact.sizeBytes = size;
    EXPECT_THROW(releaseRecord(artifact), ArgumentError);
  }
  ReleaseArtifact largest = newer();
  // The limit itself is still accepted, both by the writer and by the check.
  largest.sizeBytes = kMaxInstallerBytes;
  EXPECT_TRUE(UpdateInfo::fromReport(releaseRecord(largest)).trustedRelease);
  ReleaseArtifact shortDigest = newer();
  // Leaves 63 digits, one too few.
  shortDigest.sha256.pop_back();
  EXPECT_THROW(releaseRecord(shortDigest), ArgumentError);
  ReleaseArtifact buildZero = newer();
  // Parsed without a build, the version gets build 0, which is no release build; installer names
  // refuse it as well.
  buildZero.version = WindowsReleaseVersion::parse("1.2.49");
  EXPECT_THROW(releaseRecord(buildZero), ArgumentError);
}

}  // namespace
}  // namespace quillmere::update
