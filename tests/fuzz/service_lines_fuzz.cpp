// Fuzz target: bytes from the service pipe, cut into reads, through the line decoder and the
// event mapping; and the same bytes as probe program output. Lines in, events or errors out, never
// a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "platform/probe_output_parsers.h"
#include "service/desktop_vpn_models.h"
#include "service/service_protocol.h"
#include "service/vpn_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;

  // The first byte chooses the size of the reads the bytes arrive in.
  const std::size_t chunk = static_cast<unsigned char>(input[0]) % 64 + 1;
  const std::string_view bytes = input.substr(1);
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
