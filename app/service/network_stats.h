// The live session's own measurements: adapter byte totals, round-trip time and hop count. Every
// probe is bounded in time and never fails.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "platform/network_probe_inputs.h"

namespace quillmere::service {

class WindowsNetworkStats {
 public:
  explicit WindowsNetworkStats(std::shared_ptr<platform::NetworkProbeInputs> inputs);

  // Zeros when the totals cannot be read within 3 seconds (with a diagnostic).
  async::Future<platform::AdapterTotals> getAdapterBytes();
  // Milliseconds, or -1 without a measurement within 5 seconds.
  async::Future<int> liveRttMs(std::string host);
  // The number of hops, or none without a trace within 15 seconds.
  async::Future<std::optional<int>> hopCount(std::string host);

 private:
  std::shared_ptr<platform::NetworkProbeInputs> inputs_;
};

// An IPv4 dotted quad or an IPv6 address (without zone), the only hosts the probes accept.
bool isIpAddressLiteral(std::string_view host);

}  // namespace quillmere::service
