// Hand-made locations, catalog states and connection states for the home screen's tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "catalog/servers_state.h"
#include "connection/vpn_state.h"

namespace quillmere::ui::testing {

using namespace std::chrono_literals;
using catalog::ServerModel;
using connection::VpnState;
using connection::VpnStatus;

// A clock that reads zero: every location below is eligible for ten hours of it.
inline catalog::SharedClock stillClock() {
  // The static is built on the first call and shared afterwards, so the locations and catalogs
  // made here hold the same clock object.
  static const catalog::SharedClock clock =
      std::make_shared<const catalog::ElapsedClock>([] { return std::chrono::microseconds{0}; });
  return clock;
}

inline ServerModel location(const std::string& id, const std::string& city,
                            std::int64_t latency = 42, const std::string& country = "DE",
                            const std::string& countryName = "Germany") {
  ServerModel m;
  m.id = id;
  m.city = city;
  m.countryName = countryName;
  m.countryCode = country;
  m.ip = "127.0.0." + id;
  m.measuredLatencyMs = latency;
  m.catalogAvailable = true;
  m.windowsCompatibility = catalog::WindowsCompatibility::verified;
  m.elapsedClock = stillClock();
  m.availableUntil = 10h;
  return m;
}

inline catalog::ServersState catalogOf(std::vector<ServerModel> servers) {
  catalog::ServersState s;
  s.servers = std::move(servers);
  s.isLoading = false;
  s.snapshotValid = true;
  s.elapsedClock = stillClock();
  // The count is read from s.servers, since the parameter was moved from above and may no longer
  // hold the locations.
  s.totalServers = static_cast<std::int64_t>(s.servers.size());
  return s;
}

inline VpnState stateOf(VpnStatus status, std::optional<ServerModel> current = std::nullopt) {
  VpnState s;
  s.status = status;
  s.currentServer = std::move(current);
  return s;
}

}  // namespace quillmere::ui::testing
