/*
 * Turns a server reply into a list of servers with an expiry on the elapsed clock. parse() first
 * refuses replies without usable timing or an authoritative body, then works out how many seconds
 * of life are left, and only then reads the entries, which all share that lifetime.
 * parseAgeHeader() and httpDate() prepare the timing values that parse() expects in the
 * CatalogReply.
 */
#include "catalog/catalog_snapshot.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/errors.h"
#include "core/text/text.h"

namespace quillmere::catalog {

namespace {

using std::chrono::seconds;

std::int64_t wholeSeconds(Duration d) {
  return std::chrono::duration_cast<seconds>(d).count();
}

// Falls back to 30 when the member is missing, not a number, not finite or not positive. Otherwise
// fractions are cut and the result is held to 1 to 120: 45.9 gives 45, 0.5 gives 1, 500 gives 120.
std::int64_t maxAgeSeconds(const json::Json& meta) {
  const json::Json* v = json::member(meta, "health_cache_max_age_seconds");
  if (v == nullptr || !v->is_number()) return 30;
  const double d = v->get<double>();
  if (!std::isfinite(d) || d <= 0) return 30;
  // The cap at 1e9 comes before the cast, because converting a double too large for the integer
  // type is undefined.
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(std::trunc(d), 1e9)), 1, 120);
}

}  // namespace

std::optional<DateTime> CatalogSnapshot::httpDate(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return parseHttpDate(*text);
}

Duration parseAgeHeader(std::optional<std::string_view> text) {
  if (!text) return Duration{0};
  const std::string trimmed = text::trim(*text);
  if (trimmed.empty()) throw FormatError("Invalid response age");
  // Clamped like the catalog's other second counts, so that the duration cannot overflow.
  constexpr std::int64_t kMaxSeconds = 1'000'000'000'000;
  std::int64_t value = 0;
  std::size_t start = 0;
  if (trimmed[0] == '+') start = 1;
  if (start == trimmed.size()) throw FormatError("Invalid response age");
  for (std::size_t i = start; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c < '0' || c > '9') throw FormatError("Invalid response age");
    // Once the cap is reached the value stays there, but the loop runs on so that a later
    // non-digit is still refused.
    if (value < kMaxSeconds) value = std::min(kMaxSeconds, value * 10 + (c - '0'));
  }
  return std::chrono::duration_cast<Duration>(seconds(value));
}

CatalogSnapshot CatalogSnapshot::parse(const CatalogReply& reply, const SharedClock& clock,
                                       Duration requestDuration) {
  if (!reply.serverDate || reply.age < Duration::zero()) {
    throw FormatError("Availability timing unavailable");
  }
  const json::Json& body = reply.body;
  const json::Json* servers = json::member(body, "servers");
  const json::Json* meta = json::member(body, "meta");
  if (!body.is_object() || servers == nullptr || !servers->is_array() || meta == nullptr ||
      !meta->is_object()) {
    throw FormatError("Authoritative catalog unavailable");
  }
  const json::Json* authoritative = json::member(*meta, "health_authoritative");
  if (authoritative == nullptr || !authoritative->is_boolean() || !authoritative->get<bool>()) {
    throw FormatError("Authoritative catalog unavailable");
  }

  // Example: a maximum age of 60, an Age of 10 and a request of 1.4 s leave 60 - 10 - 1 - 2 = 47
  // s. The fixed 2 s make up for the fractions that wholeSeconds() cuts off.
  const std::int64_t lifetimeSeconds =
      maxAgeSeconds(*meta) - wholeSeconds(reply.age) - wholeSeconds(requestDuration) - 2;
  if (lifetimeSeconds <= 0) throw FormatError("Cached availability expired");
  const Duration catalogLifetime = std::chrono::duration_cast<Duration>(seconds(lifetimeSeconds));

  const DateTime serverTimeEstimate = *reply.serverDate + reply.age + requestDuration + seconds(2);
  const Duration parsedAt = clock && *clock ? (*clock)() : Duration{0};

  std::vector<ServerModel> built;
  built.reserve(servers->size());
  std::unordered_map<std::string, int> idCounts;
  idCounts.reserve(servers->size());
  for (const json::Json& entry : *servers) {
    if (!entry.is_object()) continue;
    try {
      built.push_back(
          ServerModel::fromListJson(entry, catalogLifetime, clock, parsedAt, serverTimeEstimate));
    } catch (const FormatError&) {
      continue;
    }
    // Reached only when the push succeeded, so back() is this entry.
    ++idCounts[built.back().id];
  }

  CatalogSnapshot snapshot;
  snapshot.servers.reserve(built.size());
  for (ServerModel& model : built) {
    // Every entry whose id occurs more than once is dropped, the first one too, which is why
    // counting needs its own pass. Ids a, b, a leave only b.
    if (idCounts[model.id] == 1) snapshot.servers.push_back(std::move(model));
  }
  snapshot.serverDate = *reply.serverDate;
  snapshot.expiresElapsed = parsedAt + catalogLifetime;
  // Half the lifetime, held to 30 to 60 s: 118 gives 59, 47 gives 30.
  snapshot.revalidateAfter = std::chrono::duration_cast<Duration>(
      seconds(std::clamp<std::int64_t>(lifetimeSeconds / 2, 30, 60)));
  return snapshot;
}

}  // namespace quillmere::catalog
