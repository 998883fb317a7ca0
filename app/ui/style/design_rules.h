// The decisions of the shared elements, free of any toolkit: latency bars, protection tones and
// words, and which flag codes have artwork.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "connection/protection_status.h"
#include "ui/style/v2_icons.h"

namespace quillmere::ui::design {

// Filled bars of the three, counted from the left: none without a measurement (0 or less),
// three below 350 ms, two below 900 ms, else one.
int latencyFilledBars(int latencyMs);

enum class ProtectionTone { teal, error, muted };
ProtectionTone protectionTone(connection::ProtectionStatus status);
// The verified-user shield when active, else the plain shield.
V2Icon protectionIcon(connection::ProtectionStatus status);

// The 34 country codes with flag artwork, lower case.
inline constexpr std::array<std::string_view, 34> kSupportedFlagCodes = {
    "ae", "au", "be", "bg", "br", "ch", "cl", "co", "cr", "cz", "de", "dk",
    "ee", "es", "fr", "gb", "gr", "hk", "hr", "ie", "il", "in", "iq", "is",
    "it", "jp", "kr", "lv", "nl", "nz", "pl", "sg", "tr", "us"};

// The lower-case code when `code` (any case) is one of the supported ones; nothing otherwise, so
// that no other text ever becomes part of a file name.
std::optional<std::string> supportedFlagCode(std::string_view code);
// "Country flag GB", or "Country flag not supplied".
std::string flagAccessibleName(std::string_view code);

}  // namespace quillmere::ui::design
