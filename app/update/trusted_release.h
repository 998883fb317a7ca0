// What the version report says and which parts of it are trusted: the release version, the rules a
// release record must pass before its installer address is accepted, and the check's result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quillmere::update {

// Major, minor, patch and build, each 0 to 65535.
class WindowsReleaseVersion {
 public:
  // Throws FormatError "Invalid release version", "Inconsistent release build" or
  // "Version out of range".
  static WindowsReleaseVersion parse(std::string_view text,
                                     std::optional<std::int64_t> build = std::nullopt);

  const std::array<std::int64_t, 4>& parts() const { return parts_; }
  std::int64_t buildNumber() const { return parts_[3]; }
  // The first three numbers joined by dots.
  std::string version() const;
  int compareTo(const WindowsReleaseVersion& other) const;
  bool operator>(const WindowsReleaseVersion& other) const { return compareTo(other) > 0; }

 private:
  explicit WindowsReleaseVersion(std::array<std::int64_t, 4> parts) : parts_(parts) {}
  std::array<std::int64_t, 4> parts_;
};

// A release record that passed every trust rule; its installer address is built here, never
// copied from the report.
struct TrustedRelease {
  std::string downloadUri;

  // Throws FormatError "Approved release metadata unavailable", "Invalid artifact metadata",
  // "Unapproved update origin or path", or a version error.
  static TrustedRelease parse(const json::Json& report);
  // The release download location + "/QuillmereVPN-<major.minor.patch>-<build>.exe".
  static std::string installerAddress(const WindowsReleaseVersion& version);
};

struct UpdateInfo {
  bool updateAvailable = false;
  bool isForced = false;
  bool checkUnavailable = true;
  std::string version;
  std::string downloadUrl;
  std::optional<std::string> releaseNotes;
  std::optional<TrustedRelease> trustedRelease;

  // What the check gives when it has no parsed report.
  static UpdateInfo fallback();
  // Throws FormatError "Missing release version" or a version error.
  static UpdateInfo fromReport(const json::Json& report);
};

// The running version, "1.2.48+54".
const WindowsReleaseVersion& currentVersion();

}  // namespace quillmere::update
