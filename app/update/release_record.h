// The release record: the version report the API serves for one built installer. The maker's
// release step writes it from the installer's bytes with the same rules the update check applies,
// so a record this code writes for a stable release is one the check trusts, and a served record
// can be checked against the installer it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "update/trusted_release.h"

namespace quillmere::update {

inline constexpr std::int64_t kMaxInstallerBytes = 536870912;  // 512 MiB

// What the record says of one installer.
struct ReleaseArtifact {
  WindowsReleaseVersion version;
  std::int64_t sizeBytes = 0;
  std::string sha256;  // 64 hexadecimal digits
  std::string channel = "stable";
  bool isForced = false;
  std::optional<std::string> notes;
};

// "QuillmereVPN-<major.minor.patch>-<build>.exe", the name the download address ends with.
std::string installerFileName(const WindowsReleaseVersion& version);
// The version an installer's file name carries; FormatError "Not an installer name" when the
// name is not exactly the one installerFileName gives for it.
WindowsReleaseVersion versionOfInstallerName(std::string_view fileName);

// The version report for the artifact: version, build_number, platform, channel,
// approval_status, size_bytes, sha256 (lower case), download_url (built by the update check's
// rule), is_forced and, when given, release_notes. ArgumentError when the size or the digest
// could never pass the trust rules.
json::Json releaseRecord(const ReleaseArtifact& artifact);

// Why a served record does not describe the installer: the trust rules first (their message),
// then each field that differs from the installer's own ("size_bytes differs", ...). Empty when
// the record is trusted and matches.
std::vector<std::string> recordMismatches(const json::Json& record,
                                          const ReleaseArtifact& installer);

}  // namespace quillmere::update
