/*
 * Converts between a version and its installer's file name, builds the JSON release record for an
 * installer, and lists how a served record differs from one. The file name is built in one
 * function, and the reverse function checks its answer by building the name again, so both
 * directions keep to one spelling. A record's size, digest and build are checked before it is
 * written, while a served record goes through TrustedRelease::parse before its fields are
 * compared.
 */
#include "update/release_record.h"

#include "core/errors.h"
#include "core/text/text.h"

namespace quillmere::update {

namespace {

constexpr std::string_view kNamePrefix = "QuillmereVPN-";
constexpr std::string_view kNameSuffix = ".exe";

bool isHexDigest(std::string_view s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::string installerFileName(const WindowsReleaseVersion& version) {
  return std::string(kNamePrefix) + version.version() + "-" +
         std::to_string(version.buildNumber()) + std::string(kNameSuffix);
}

WindowsReleaseVersion versionOfInstallerName(std::string_view fileName) {
  // The prefix holds no dot for the suffix to overlap, so a name that passes is at least 17
  // characters long and the length subtraction below cannot wrap.
  if (!fileName.starts_with(kNamePrefix) || !fileName.ends_with(kNameSuffix)) {
    throw FormatError("Not an installer name");
  }
  std::string middle(fileName.substr(kNamePrefix.size(),
                                     fileName.size() - kNamePrefix.size() - kNameSuffix.size()));
  const std::size_t dash = middle.rfind('-');
  if (dash == std::string::npos) throw FormatError("Not an installer name");
  // "1.2.48-54" is the grammar's "1.2.48.54" written with the name's dash.
  middle[dash] = '.';
  try {
    const WindowsReleaseVersion version = WindowsReleaseVersion::parse(middle);
    // Rebuilding the name catches what the grammar alone lets through: "1.2-48" turns into
    // "1.2.48" and parses with build 0, but its rebuilt name ends in "1.2.48-0.exe". A real "-0"
    // survives that comparison, hence the separate build test.
    if (installerFileName(version) != fileName || version.buildNumber() <= 0) {
      throw FormatError("Not an installer name");
    }
    return version;
  } catch (const FormatError&) {
    throw FormatError("Not an installer name");
  }
}

json::Json releaseRecord(const ReleaseArtifact& artifact) {
  // TrustedRelease::parse has the same upper bound as a literal, so the two must change together.
  if (artifact.sizeBytes < 1 || artifact.sizeBytes > kMaxInstallerBytes) {
    throw ArgumentError("An installer is 1 to 536870912 bytes");
  }
  if (!isHexDigest(artifact.sha256))
    throw ArgumentError("A SHA-256 digest is 64 hexadecimal digits");
  if (artifact.version.buildNumber() <= 0) throw ArgumentError("A release has a build above 0");
  // The channel is copied as given, yet TrustedRelease::parse accepts only "stable": a record for
  // another channel is built without error and then fails the trust rules.
  json::Json record = {
      {"version", artifact.version.version()},
      {"build_number", artifact.version.buildNumber()},
      {"platform", "windows"},
      {"channel", artifact.channel},
      {"approval_status", "approved"},
      {"size_bytes", artifact.sizeBytes},
      {"sha256", text::toLowerAscii(artifact.sha256)},
      {"download_url", TrustedRelease::installerAddress(artifact.version)},
      {"is_forced", artifact.isForced},
  };
  if (artifact.notes) record["release_notes"] = *artifact.notes;
  return record;
}

std::vector<std::string> recordMismatches(const json::Json& record,
                                          const ReleaseArtifact& installer) {
  std::vector<std::string> problems;
  try {
    (void)TrustedRelease::parse(record);
  } catch (const FormatError& e) {
    problems.emplace_back(e.what());
    return problems;
  }
  // The trust rules passed, so these members are there with their types.
  const auto version = WindowsReleaseVersion::parse(record["version"].get<std::string>(),
                                                    record["build_number"].get<std::int64_t>());
  // The comparison includes the build, so 1.2.48 build 53 against build 54 is also reported as a
  // version difference.
  if (version.compareTo(installer.version) != 0) problems.emplace_back("version differs");
  if (record["size_bytes"].get<std::int64_t>() != installer.sizeBytes) {
    problems.emplace_back("size_bytes differs");
  }
  if (text::toLowerAscii(record["sha256"].get<std::string>()) !=
      text::toLowerAscii(installer.sha256)) {
    problems.emplace_back("sha256 differs");
  }
  if (record["channel"].get<std::string>() != installer.channel) {
    problems.emplace_back("channel differs");
  }
  return problems;
}

}  // namespace quillmere::update
