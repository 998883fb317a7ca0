// Fuzz target: bytes from the service pipe, cut into reads, through the line decoder and the
// event mapping; and the same bytes as probe program output. Lines in, events or errors out, never
// a crash.
#include "fuzz_target.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "platform/probe_output_parsers.h"
#include "service/desktop_vpn_models.h"
#include "service/service_protocol.h"
#include "service/vpn_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;

  // The first byte chooses the size of the reads the bytes arrive in. A long input arrives in at
  // most 256 reads: the cut points are what matters, and a run of a few thousand one-byte reads
  // would only slow the search down.
  const std::string_view bytes = input.substr(1);
  const std::size_t chunk =
      std::max<std::size_t>(static_cast<unsigned char>(input[0]) % 64 + 1, bytes.size() / 256);
  service::LineDecoder decoder;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    service::LineDecoder::Result result = decoder.feed(bytes.substr(at, chunk));
    if (result.overLimit) break;
    for (const auto& item : result.items) {
      if (!item) continue;
      (void)service::eventKindForLog(*item);
      try {
        (void)service::mapDesktopVpnEvent(*item);
      } catch (const FormatError&) {
      }
      try {
        (void)service::parseDesktopVpnStatus(*item);
      } catch (const FormatError&) {
      }
    }
  }

  (void)platform::parseAdapterTotals(bytes);
  (void)platform::parsePingAverageMs(bytes);
  (void)platform::parseHopCount(bytes);
  (void)service::VpnCommands::parseServerId(bytes);
  (void)service::VpnCommands::isSessionEpoch(bytes);
  return 0;
}

// The first byte of each seed is the size of the reads that the rest arrives in.
std::vector<std::string> fuzzSeeds() {
  return {
      "\x05{\"event\":\"STATUS\",\"protocol_version\":2,\"security_ready\":true,"
      "\"state\":\"connected\",\"protection_active\":false}\n",
      "\x01{\"event\":\"CONNECTED\",\"server\":\"192.0.2.1\",\"ip\":\"10.8.0.2\","
      "\"proto\":\"udp\",\"session_epoch\":\"0123456789abcdef0123456789abcdef\"}\r\n"
      "{\"event\":\"ERROR\",\"message\":42}\n",
      "\x20\n   \n\r\ngarbage\n[1,2]\n{\"event\":\n{\"event\":\"DISCONNECTED\","
      "\"reason\":\"pipe_closed\"}\n{\"event\":\"LOG\",\"line\":\"\xff\xfe\"}\n",
      "\x03{\"event\":\"STATUS\",\"state\":\"ERROR\",\"protection_active\":true,"
      "\"uptime\":1e300,\"bytes_in\":-0.5,\"bytes_out\":18446744073709551615,"
      "\"server_id\":9223372036854775807}\n",
      "\x40" + std::string(8190, 'x') + "\n{\"event\":\"LOG\"}\n",
      "\x10\r\nPing statistics for 192.0.2.1:\r\n    Minimum = 12ms, Maximum = 15ms, "
      "Average = 13ms\r\n",
      "\x10rtt min/avg/max/mdev = 0.046/0.067/0.089/0.021 ms\n"
      " 1?: [LOCALHOST]  pmtu 1400\n 1:  192.0.2.1  0.4ms\n  2    <1 ms  198.51.100.1\n",
      "\x0a"
      "123 456\r\n",
  };
}
