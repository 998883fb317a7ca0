/*
 * Turns one JSON catalog entry into a location record and judges whether it may be offered, and
 * until when. Typed members are read first, and a wrong type there throws and drops the whole
 * entry; looser members only make the location unavailable or leave a default. Server dates are
 * compared with the estimated server time, and the spans that result are added to the parse-time
 * reading of the elapsed clock. Later eligibility checks therefore need only that clock and the
 * stored verdict.
 */
#include "catalog/server_model.h"

#include <cmath>
#include <limits>

#include "catalog/country_helper.h"
#include "core/errors.h"
#include "core/net/ip_literal.h"
#include "core/text/text.h"

namespace quillmere::catalog {

namespace {

using std::chrono::seconds;

const json::Json* find(const json::Json& object, std::string_view key) {
  return json::member(object, key);
}

[[noreturn]] void dropEntry(std::string_view key) {
  throw FormatError("Catalog entry member " + std::string(key) + " has the wrong type");
}

// Text or null; other types drop the entry.
std::optional<std::string> optionalText(const json::Json& entry, std::string_view key) {
  const json::Json* v = find(entry, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) dropEntry(key);
  return v->get<std::string>();
}

// Number or null; other types drop the entry.
std::optional<double> optionalNumber(const json::Json& entry, std::string_view key) {
  const json::Json* v = find(entry, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_number()) dropEntry(key);
  return v->get<double>();
}

// Checks the type only; the value is not kept in the record.
void requireBooleanOrNull(const json::Json& entry, std::string_view key) {
  const json::Json* v = find(entry, key);
  if (v != nullptr && !v->is_null() && !v->is_boolean()) dropEntry(key);
}

// A JSON number above 0, for the "any" members that give lifetimes and latencies.
std::optional<double> positiveNumber(const json::Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}

// The integer part of a finite number, kept within the 64-bit range.
std::int64_t integerPart(double d) {
  // Converting a double outside the 64-bit range is undefined in C++, so the limit sits just under
  // 2^63, about 9.22e18. The negated comparison also catches NaN, which fails every ordering test.
  constexpr double kLimit = 9.2e18;
  if (!(d < kLimit)) return static_cast<std::int64_t>(kLimit);
  if (!(d > -kLimit)) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(std::trunc(d));
}

// Seconds as a duration, kept far inside the range of the clocks (lifetimes are capped anyway).
Duration secondsOf(std::int64_t count) {
  // 10^12 seconds is 10^18 microseconds, which still fits a signed 64-bit count.
  constexpr std::int64_t kMaxSeconds = 1'000'000'000'000;
  if (count > kMaxSeconds) count = kMaxSeconds;
  if (count < -kMaxSeconds) count = -kMaxSeconds;
  return std::chrono::duration_cast<Duration>(seconds(count));
}

// Goes through the text form, so a null or a number becomes text that must parse as a date-time
// like any other.
std::optional<DateTime> dateOf(const json::Json* v) {
  if (v == nullptr) return std::nullopt;
  return parseIso8601(textForm(*v));
}

// An instant in microseconds since 1970. Dates (years 1678 to 2261) plus or minus spans of up to
// 10^12 seconds, and the differences of such instants, stay far inside its range; in the
// nanoseconds of DateTime they would overflow.
using Instant = std::chrono::time_point<std::chrono::system_clock, Duration>;

Instant instantOf(DateTime t) {
  return std::chrono::time_point_cast<Duration>(t);
}

bool isUpperCountryCode(std::string_view code) {
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

}  // namespace

// 1 and 1.0 count as true; 0.5, 2, null, a missing member and the text "true" all count as false.
bool catalogFlag(const json::Json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() == 1.0;
  return false;
}

std::string textForm(const json::Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_number_float()) {
    // A real number never reads as an integer, even when it has no fraction: "7.0".
    std::string s = value.dump();
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
  }
  return value.dump();
}

// Accepts surrounding blanks, one sign and a 0x prefix. "0x1F" accumulates as -1, then -1 * 16 -
// 15 = -31, and the sign is turned at the end to give 31.
std::optional<std::int64_t> parseIdInteger(std::string_view raw) {
  const std::string trimmed = text::trim(raw);
  std::string_view s = trimmed;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // The size test demands a digit after the prefix, so a bare "0x" stays in base 10 and fails at
  // the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : s) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    const auto b = static_cast<std::int64_t>(base);
    const auto d = static_cast<std::int64_t>(digit);
    // Tests before multiplying, because signed overflow is undefined. Division truncates toward
    // zero, which gives the lowest value that can still take this digit: in base 10 with digit 8
    // that is -922337203685477580, which leads exactly to the minimum.
    if (value < (kMin + d) / b) return std::nullopt;
    value = value * b - d;
  }
  if (!negative) {
    // Only a negative text may reach the minimum, since its positive counterpart does not fit in
    // 64 bits.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

// catalogLifetime caps the health lifetime, parsedAt is the elapsed-clock reading from which
// deadlines count, and serverTimeEstimate is the instant against which the entry's dates are
// judged.
ServerModel ServerModel::fromListJson(const json::Json& entry, Duration catalogLifetime,
                                      const SharedClock& clock, Duration parsedAt,
                                      DateTime serverTimeEstimate) {
  ServerModel m;
  m.elapsedClock = clock;

  // Members whose type drops the entry, checked first.
  const std::optional<std::string> countryCode = optionalText(entry, "country_code");
  const std::optional<std::string> city = optionalText(entry, "city");
  const std::optional<std::string> ip = optionalText(entry, "ip");
  const std::optional<double> port = optionalNumber(entry, "port");
  const std::optional<std::string> transport = optionalText(entry, "protocol");
  const std::optional<std::string> healthStatus = optionalText(entry, "health_status");
  const std::optional<double> load = optionalNumber(entry, "load_percentage");
  // The results are discarded; the calls are made for the exception that a wrong type raises.
  for (const char* key : {"tag", "vpn_username", "vpn_password"})
    optionalText(entry, key);
  for (const char* key : {"lat", "lng"})
    optionalNumber(entry, key);
  requireBooleanOrNull(entry, "favorite");

  std::optional<std::int64_t> idValue;
  if (const json::Json* id = find(entry, "id")) {
    idValue = parseIdInteger(textForm(*id));
    // Writing the parsed number back makes equal ids compare equal as text: "007" and "0x7" both
    // become "7". A real number such as 7.0 has the text "7.0", which is no integer, so the id
    // stays empty.
    if (idValue) m.id = std::to_string(*idValue);
  }
  // The placeholder fails the country code test below, so an entry without a code is kept but is
  // never available.
  m.countryCode = countryCode ? text::toUpperAscii(*countryCode) : "??";
  // The names are shown as they are kept: without any character that would reorder, break or
  // hide the text around it. The code stays exact (it is compared and matched); an unknown code
  // is its own name, and the name is cleaned.
  m.city = city ? text::displayText(*city) : std::string();
  // Runs after cleaning, so a city made up only of removed characters also falls back to the code.
  if (m.city.empty()) m.city = text::displayText(m.countryCode);
  m.countryName = text::displayText(CountryHelper::getName(m.countryCode));
  m.ip = ip.value_or("");
  m.port = port ? integerPart(*port) : 1194;
  m.transport = transport ? text::toLowerAscii(*transport) : "";
  m.healthStatus = healthStatus ? text::toUpperAscii(*healthStatus) : "UNKNOWN";
  if (load) {
    m.loadPercent = integerPart(*load);
    m.loadValue = *load;
  }
  if (auto latency = positiveNumber(find(entry, "measured_latency_ms"))) {
    m.measuredLatencyMs = integerPart(*latency);
  }
  // Any other verdict, or a value that is not text, leaves the default of pending.
  if (const json::Json* w = find(entry, "windows_compatibility_v1"); w && w->is_string()) {
    const std::string& verdict = w->get_ref<const std::string&>();
    if (verdict == "verified") m.windowsCompatibility = WindowsCompatibility::verified;
    if (verdict == "compression") m.windowsCompatibility = WindowsCompatibility::compression;
    if (verdict == "failed") m.windowsCompatibility = WindowsCompatibility::failed;
  }
  m.healthCheckedAt = dateOf(find(entry, "health_checked_at"));

  // Health lifetime, never longer than the catalog's.
  std::optional<Instant> staleAt;
  // Stays zero when the check time or its lifetime is missing or unusable, which alone makes the
  // location unavailable.
  Duration remaining{0};
  if (m.healthCheckedAt) {
    if (auto staleAfter = positiveNumber(find(entry, "health_stale_after_seconds"))) {
      staleAt = instantOf(*m.healthCheckedAt) + secondsOf(integerPart(*staleAfter));
      // A check at 12:00:00 that holds for 90 seconds, judged at 12:00:30, leaves 60 seconds. With
      // a catalog lifetime of 45 seconds, the next step lowers that to 45. A check that has
      // already gone stale gives a negative span.
      remaining = *staleAt - instantOf(serverTimeEstimate);
    }
  }
  remaining = std::min(remaining, catalogLifetime);
  m.availableUntil = parsedAt + remaining;

  // A missing member passes, but one that is present must be false or 0; null or text fails.
  bool subscriptionOk = true;
  if (const json::Json* s = find(entry, "subscription_required")) {
    subscriptionOk =
        (s->is_boolean() && !s->get<bool>()) || (s->is_number() && s->get<double>() == 0.0);
  }
  // Missing passes here too, while null or any text outside the three accepted words fails.
  bool customerOk = true;
  if (const json::Json* c = find(entry, "customer_availability")) {
    if (c->is_string()) {
      const std::string& v = c->get_ref<const std::string&>();
      customerOk = v == "ONLINE" || v == "DEGRADED" || v == "AVAILABLE";
    } else {
      customerOk = false;
    }
  }
  // Tests the number as sent, not m.port: a missing port shows as 1194 and 443.5 is kept as 443,
  // yet neither passes.
  const bool portOk = port && std::trunc(*port) == *port && *port >= 1 && *port <= 65535;
  // Every condition must hold. The order matters near the end: staleAt is set only when
  // healthCheckedAt is present, so testing it first guards the dereference that follows. A check
  // time less than 2 seconds ahead of the estimate is tolerated.
  m.catalogAvailable =
      catalogFlag(find(entry, "is_connectable")) && !catalogFlag(find(entry, "is_full")) &&
      (m.healthStatus == "HEALTHY" || m.healthStatus == "DEGRADED") &&
      catalogFlag(find(entry, "health_fresh")) &&
      catalogFlag(find(entry, "health_authoritative")) && catalogFlag(find(entry, "is_enabled")) &&
      subscriptionOk && customerOk && idValue && *idValue >= 1 && net::isIpLiteral(m.ip) &&
      portOk && (m.transport == "udp" || m.transport == "tcp") &&
      isUpperCountryCode(m.countryCode) && staleAt.has_value() &&
      *m.healthCheckedAt < serverTimeEstimate + seconds(2) && remaining > Duration::zero();

  // Load freshness.
  const std::optional<DateTime> measuredAt = dateOf(find(entry, "load_measured_at"));
  const std::optional<double> freshFor = positiveNumber(find(entry, "load_freshness_seconds"));
  // A measurement dated after the estimated server time is ignored, with no tolerance, so age is
  // never negative.
  if (measuredAt && freshFor && *measuredAt <= serverTimeEstimate) {
    const Duration age = instantOf(serverTimeEstimate) - instantOf(*measuredAt);
    const auto wholeSeconds = std::chrono::duration_cast<seconds>(age).count();
    if (static_cast<double>(wholeSeconds) < *freshFor) {
      // The time already used up is subtracted: a load measured 10 seconds ago and fresh for 30
      // stays fresh for 20 seconds after parsedAt.
      m.loadFreshUntil = parsedAt + secondsOf(integerPart(*freshFor)) - age;
      // A load outside 0 to 100 is still stored in the record but is not marked fresh.
      m.loadFresh = load && std::isfinite(*load) && *load >= 0 && *load <= 100;
    }
  }
  return m;
}

// The static verdict is never revised here; only the deadline moves a location from eligible to
// not. The comparison is strict, so a reading equal to availableUntil is already too late.
bool ServerModel::isEligibleAt(std::optional<Duration> at) const {
  if (!catalogAvailable) return false;
  const Duration when =
      at ? *at : (elapsedClock && *elapsedClock ? (*elapsedClock)() : Duration{0});
  return when < availableUntil;
}

// Anything but "tcp" maps to UDP, including the empty transport of an entry without one; such an
// entry is not available anyway.
VpnProtocol ServerModel::protocol() const {
  if (transport == "tcp") return port == 443 ? VpnProtocol::openvpnTcp443 : VpnProtocol::openvpnTcp;
  return VpnProtocol::openvpnUdp;
}

}  // namespace quillmere::catalog
