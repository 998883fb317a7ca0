// One location of the catalog and the availability facts judged for it at parse time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalog/date_time.h"
#include "core/async/event_loop.h"
#include "core/json/json.h"

namespace quillmere::catalog {

using async::Duration;

// The time since a process-wide monotonic stopwatch started. Every availability deadline is a
// reading of it (an elapsed instant), never a wall-clock time.
using ElapsedClock = std::function<Duration()>;
using SharedClock = std::shared_ptr<const ElapsedClock>;

// The order is persisted as an index.
enum class VpnProtocol { openvpnUdp, openvpnTcp, openvpnTcp443 };

enum class WindowsCompatibility { verified, compression, failed, pending };

struct ServerModel {
  std::string id;  // canonical decimal text; empty when the entry's id is not an integer
  std::string countryName;
  std::string city;
  std::string countryCode;
  std::string ip;
  std::int64_t port = 1194;
  std::string transport;
  std::int64_t measuredLatencyMs = -1;
  std::int64_t loadPercent = -1;
  bool catalogAvailable = false;
  SharedClock elapsedClock;
  Duration availableUntil{0};
  bool loadFresh = false;
  std::optional<Duration> loadFreshUntil;
  std::optional<double> loadValue;
  std::optional<DateTime> healthCheckedAt;
  std::string healthStatus = "UNKNOWN";
  WindowsCompatibility windowsCompatibility = WindowsCompatibility::pending;

  // Builds one location from a catalog entry. Throws FormatError when a member has a type that
  // drops the entry.
  static ServerModel fromListJson(const json::Json& entry, Duration catalogLifetime,
                                  const SharedClock& clock, Duration parsedAt,
                                  DateTime serverTimeEstimate);

  // True while `at` (the clock's reading when absent) is before availableUntil, for a location
  // that passed every static rule.
  bool isEligibleAt(std::optional<Duration> at = std::nullopt) const;
  bool isOnline() const { return isEligibleAt(); }
  VpnProtocol protocol() const;

  // Locations are the same location when their ids are equal.
  bool operator==(const ServerModel& other) const { return id == other.id; }
};

// The flag rule of the catalog: a boolean is itself, a number is true only when it equals 1.
bool catalogFlag(const json::Json* value);
// The integer of an id text ("7", " -3 ", "0x1F"), absent when it is not one.
std::optional<std::int64_t> parseIdInteger(std::string_view text);
// A JSON value's text form, as the catalog's "any" members are read.
std::string textForm(const json::Json& value);

}  // namespace quillmere::catalog
