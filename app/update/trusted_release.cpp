/*
 * Parses release versions, decides whether a version report earns a trusted installer address, and
 * turns the report into the update check's result. UpdateInfo::fromReport parses the version
 * first, and a bad one fails the whole report. TrustedRelease::parse then applies stricter rules,
 * and a failure there only costs the report its trusted address. That address is built here from
 * the version, using the name from installerFileName, and the report's own address must equal it.
 */
#include "update/trusted_release.h"

#include <limits>

#include "core/build/build_settings.h"
#include "core/errors.h"
#include "core/text/text.h"
#include "update/release_record.h"

namespace quillmere::update {

namespace {

// One number of the grammar: "0" or digits without a leading zero; FormatError when too large.
bool number(std::string_view s, std::size_t& pos, std::int64_t& out) {
  const std::size_t start = pos;
  std::int64_t value = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    const int digit = s[pos] - '0';
    // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
    // read so far, a next digit of 7 gives exactly the 64-bit maximum and passes, while 8 throws.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      throw FormatError("Invalid release version");
    }
    value = value * 10 + digit;
    ++pos;
  }
  // "0" is accepted; an empty run and "048" are not. On false, `out` is untouched but `pos` has
  // already moved past the digits.
  if (pos == start || (s[start] == '0' && pos - start > 1)) return false;
  out = value;
  return true;
}

bool isHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A member of another type counts as absent, so callers have one case to handle and nothing is
// converted.
std::optional<std::string> exactText(const json::Json& report, std::string_view key) {
  const json::Json* v = json::member(report, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> exactInteger(const json::Json& report, std::string_view key) {
  const json::Json* v = json::member(report, key);
  if (v == nullptr || !json::isInteger(*v)) return std::nullopt;
  return v->get<std::int64_t>();
}

// At most `limit` UTF-16 code units, never cutting a surrogate pair in two.
std::string firstCodeUnits(const std::string& utf8, std::size_t limit) {
  std::u16string units = text::toUtf16(utf8);
  if (units.size() <= limit) return utf8;
  units.resize(limit);
  // A high surrogate in last place has lost its partner to the cut. With a limit of 2048, a pair
  // at indexes 2047 and 2048 is dropped whole, leaving 2047 units.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  return text::fromUtf16(units);
}

}  // namespace

WindowsReleaseVersion WindowsReleaseVersion::parse(std::string_view text,
                                                   std::optional<std::int64_t> build) {
  std::array<std::int64_t, 4> parts{0, 0, 0, 0};
  std::size_t pos = 0;
  bool textBuild = false;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') throw FormatError("Invalid release version");
      ++pos;
    }
    if (!number(text, pos, parts[static_cast<std::size_t>(i)])) {
      throw FormatError("Invalid release version");
    }
  }
  if (pos < text.size()) {
    if (text[pos] != '+' && text[pos] != '.') throw FormatError("Invalid release version");
    ++pos;
    // Nothing may follow the fourth number, and a separator with no digits after it is an error
    // too.
    if (!number(text, pos, parts[3]) || pos != text.size()) {
      throw FormatError("Invalid release version");
    }
    textBuild = true;
  }
  // "1.2.48+54" with a build argument of 53 throws here. With no build from either source the
  // build is 0, which parses but is refused wherever a release is required.
  if (textBuild && build && *build != parts[3]) throw FormatError("Inconsistent release build");
  if (!textBuild) parts[3] = build.value_or(0);
  // The negative test is for the build argument, since number() reads no sign.
  for (const std::int64_t part : parts) {
    if (part < 0 || part > 65535) throw FormatError("Version out of range");
  }
  return WindowsReleaseVersion(parts);
}

std::string WindowsReleaseVersion::version() const {
  return std::to_string(parts_[0]) + "." + std::to_string(parts_[1]) + "." +
         std::to_string(parts_[2]);
}

// The first differing part decides, from major down to build: 1.2.48 build 54 is below 1.3.0 build
// 1, whatever their builds.
int WindowsReleaseVersion::compareTo(const WindowsReleaseVersion& other) const {
  for (std::size_t i = 0; i < 4; ++i) {
    if (parts_[i] != other.parts_[i]) return parts_[i] < other.parts_[i] ? -1 : 1;
  }
  return 0;
}

const WindowsReleaseVersion& currentVersion() {
  // Parsed on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const WindowsReleaseVersion current =
      WindowsReleaseVersion::parse(build::kAppVersion, build::kAppBuild);
  return current;
}

std::string TrustedRelease::installerAddress(const WindowsReleaseVersion& version) {
  return std::string(build::kReleaseDownloadLocation) + "/" + installerFileName(version);
}

TrustedRelease TrustedRelease::parse(const json::Json& report) {
  const auto platform = exactText(report, "platform");
  const auto channel = exactText(report, "channel");
  const auto approval = exactText(report, "approval_status");
  const auto buildNumber = exactInteger(report, "build_number");
  const auto size = exactInteger(report, "size_bytes");
  const auto sha256 = exactText(report, "sha256");
  const auto downloadUrl = exactText(report, "download_url");
  const auto versionText = exactText(report, "version");
  // An absent optional is unequal to any text, so a missing platform, channel or approval fails
  // here just as a wrong one does.
  if (platform != "windows" || channel != "stable" || approval != "approved" || !buildNumber ||
      !size || !sha256 || !downloadUrl || !versionText) {
    throw FormatError("Approved release metadata unavailable");
  }
  const WindowsReleaseVersion version = WindowsReleaseVersion::parse(*versionText, *buildNumber);
  if (version.buildNumber() <= 0 || *size < 1 || *size > 536870912 || !isHex64(*sha256)) {
    throw FormatError("Invalid artifact metadata");
  }
  std::string address = installerAddress(version);
  // The comparison is of exact text with no URL normalising, so a different letter case or an
  // added query is refused.
  if (*downloadUrl != address) throw FormatError("Unapproved update origin or path");
  return TrustedRelease{std::move(address)};
}

// Leaves checkUnavailable at its default of true and updateAvailable at false; fromReport is what
// clears the first.
UpdateInfo UpdateInfo::fallback() {
  UpdateInfo info;
  info.version = std::string(build::kAppVersion);
  info.downloadUrl = std::string(build::kWindowsInstallPage);
  return info;
}

UpdateInfo UpdateInfo::fromReport(const json::Json& report) {
  const auto versionText = exactText(report, "version");
  if (!versionText) throw FormatError("Missing release version");
  std::optional<std::int64_t> build = exactInteger(report, "build_number");
  // "build" is read only when "build_number" is absent or not an integer. The trust rules know
  // only "build_number", so a report with just "build" can announce an update but gets no trusted
  // address.
  if (!build) build = exactInteger(report, "build");
  const WindowsReleaseVersion version = WindowsReleaseVersion::parse(*versionText, build);

  UpdateInfo info;
  try {
    info.trustedRelease = TrustedRelease::parse(report);
  } catch (const FormatError&) {
    // The error stops here: the version, notes and update flag are still delivered, and
    // downloadUrl below becomes the install page.
    info.trustedRelease.reset();
  }
  if (const auto notes = exactText(report, "release_notes")) {
    info.releaseNotes = firstCodeUnits(*notes, 2048);
  }
  info.updateAvailable = version > currentVersion();
  const json::Json* forced = json::member(report, "is_forced");
  // Only a JSON true forces an update; a missing member, 1 or "true" does not.
  info.isForced = forced != nullptr && forced->is_boolean() && forced->get<bool>();
  info.downloadUrl = info.trustedRelease ? info.trustedRelease->downloadUri
                                         : std::string(build::kWindowsInstallPage);
  info.checkUnavailable = false;
  // Keeps the report's own text, so "1.2.48+54" retains its build here, unlike the result of
  // version().
  info.version = *versionText;
  return info;
}

}  // namespace quillmere::update
