// Port: the raw measurements behind the live session's figures, taken by standard programs of the
// platform. Each may fail; the callers bound the wait and turn failures into neutral values.
#pragma once

#include <cstdint>
#include <string>

#include "core/async/future.h"

namespace quillmere::platform {

// Bytes received and sent through the tunnel adapters since each came up.
struct AdapterTotals {
  std::int64_t downBytes = 0;
  std::int64_t upBytes = 0;
  bool operator==(const AdapterTotals&) const = default;
};

class NetworkProbeInputs {
 public:
  virtual ~NetworkProbeInputs() = default;

  // Summed over the adapters whose name matches OpenVPN, TAP or Wintun (any letter case).
  virtual async::Future<AdapterTotals> adapterTotals() = 0;
  // The standard output of two echo requests to `host` (an IP address literal), one second each.
  virtual async::Future<std::string> pingOutput(const std::string& host) = 0;
  // The standard output of a numeric trace of at most 15 hops to `host` (an IP address literal).
  virtual async::Future<std::string> traceOutput(const std::string& host) = 0;
};

}  // namespace quillmere::platform
