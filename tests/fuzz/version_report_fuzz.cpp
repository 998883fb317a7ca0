// The version report of the update check, from outside bytes.
#include "fuzz_target.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text/text.h"
#include "update/trusted_release.h"

// The version parser sees the raw bytes first, ill-formed ones included; the report parser sees
// only what passes the checks below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    (void)update::WindowsReleaseVersion::parse(bytes, 54);
  } catch (const FormatError&) {
  }
  // Bytes that repair would change are not well-formed UTF-8, so they stop here before the JSON
  // step.
  if (text::sanitizeUtf8(bytes) != bytes) return 0;
  std::optional<json::Json> report = json::parse(bytes);
  if (!report || !report->is_object()) return 0;
  try {
    const update::UpdateInfo info = update::UpdateInfo::fromReport(*report);
    // The limit counts UTF-16 units, not bytes: 1024 emoji outside the basic plane already fill
    // 2048.
    if (info.releaseNotes && text::utf16Length(*info.releaseNotes) > 2048) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}

// The raw literal is interrupted to splice in 64 hex digits, the length of a SHA-256 in text form.
std::vector<std::string> fuzzSeeds() {
  return {
      R"({"version":"1.2.49","build_number":55,"platform":"windows","channel":"stable",)"
      R"("approval_status":"approved","size_bytes":1048576,"sha256":")" +
          std::string(64, 'a') +
          R"(","download_url":"https://www.quillmerevpn.example/releases/windows/QuillmereVPN-1.2.49-55.exe",)"
          R"("is_forced":true,"release_notes":"Fixes."})",
      R"({"version":"1.2.48+55","build":54})",
      "1.2.3.4",
      "01.2.3",
  };
}
