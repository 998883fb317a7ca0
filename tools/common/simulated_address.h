// The addresses the simulators give their locations. Every one is a loopback address, so a real
// ping, trace or connection made against a simulated location never leaves this machine, and the
// service simulator and the API simulator agree on each location's address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::tools {

// The address of location `id`: "::1" for every seventh location (the IPv6 entries), otherwise an
// address of its own in 127.0.0.0/8, 127.0.0.N for the locations 1 to 254. Ids below 1 are no
// location and get 127.0.0.1.
std::string simulatedLocationAddress(std::int64_t id);

// The tunnel's exit address that the service simulator reports by default.
inline constexpr std::string_view kSimulatedExitAddress = "127.0.0.1";

// True for 127.0.0.0/8 and ::1 (also written in full or IPv4-mapped), the only addresses that a
// test, a simulator or the demo may send traffic to.
bool isLoopbackAddress(std::string_view address);

// Every IPv4 or IPv6 literal in `text` (a log, a JSON document, a program's output) that is not a
// loopback address, in order of appearance.
std::vector<std::string> nonLoopbackAddresses(std::string_view text);

}  // namespace quillmere::tools
