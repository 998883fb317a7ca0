// Readers of the outputs of the probe programs, shared by every platform's programs.
#pragma once

#include <optional>
#include <string_view>

#include "platform/network_probe_inputs.h"

namespace quillmere::platform {

// The adapter script's "<received> <sent>": trimmed, split at single spaces; a piece that is not an
// integer counts as 0; fewer than two pieces give zeros.
AdapterTotals parseAdapterTotals(std::string_view output);

// The average round-trip time in whole milliseconds: the "Average = 13ms" summary of the Windows
// program, or the "rtt min/avg/max/mdev = a/b/c/d ms" summary of iputils (and "round-trip" of
// other Unix programs), its average cut to whole milliseconds.
std::optional<int> parsePingAverageMs(std::string_view output);

// The largest hop number of a trace: lines " 7    12 ms ..." of the Windows program and of
// traceroute, and " 7:  10.0.0.1 ..." or "12?: ..." of tracepath. None without any hop line.
std::optional<int> parseHopCount(std::string_view output);

// Decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace quillmere::platform
