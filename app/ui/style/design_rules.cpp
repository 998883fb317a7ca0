/*
 * Holds small pure functions that turn a latency, a protection status or a country code into what
 * is displayed. They keep no state, and flagAccessibleName() relies on supportedFlagCode() to
 * check and normalise its input.
 */
#include "ui/style/design_rules.h"

#include <algorithm>

namespace quillmere::ui::design {

using connection::ProtectionStatus;

int latencyFilledBars(int latencyMs) {
  // The limits are tested in rising order and belong to the slower group: 349 gives 3, 350 gives
  // 2, 900 gives 1.
  if (latencyMs <= 0) return 0;
  if (latencyMs < 350) return 3;
  if (latencyMs < 900) return 2;
  return 1;
}

ProtectionTone protectionTone(ProtectionStatus status) {
  switch (status) {
    case ProtectionStatus::active:
      return ProtectionTone::teal;
    case ProtectionStatus::error:
      return ProtectionTone::error;
    case ProtectionStatus::available:
    case ProtectionStatus::configured:
    case ProtectionStatus::connecting:
      break;
  }
  return ProtectionTone::muted;
}

V2Icon protectionIcon(ProtectionStatus status) {
  return status == ProtectionStatus::active ? V2Icon::verifiedUser : V2Icon::shield;
}

std::optional<std::string> supportedFlagCode(std::string_view code) {
  if (code.size() != 2) return std::nullopt;
  std::string lower;
  for (char c : code) {
    // Only ASCII letters are changed, whatever the locale: "Gb" becomes "gb", while "GBR" has
    // already failed the length test.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lower.push_back(c);
  }
  const bool known = std::find(kSupportedFlagCodes.begin(), kSupportedFlagCodes.end(), lower) !=
                     kSupportedFlagCodes.end();
  if (!known) return std::nullopt;
  return lower;
}

std::string flagAccessibleName(std::string_view code) {
  const auto supported = supportedFlagCode(code);
  if (!supported) return "Country flag not supplied";
  std::string upper = *supported;
  // Plain subtraction is enough, as every supported code consists of the letters a to z.
  for (char& c : upper)
    c = static_cast<char>(c - 'a' + 'A');
  return "Country flag " + upper;
}

}  // namespace quillmere::ui::design
