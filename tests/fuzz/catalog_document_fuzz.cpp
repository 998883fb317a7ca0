// The catalog document, its dates and its Age header, from outside bytes.
#include "fuzz_target.h"

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog_snapshot.h"
#include "core/errors.h"

// Runs the same bytes through the date parsers, the Age parser and, if they are JSON, the whole
// catalog. Only FormatError counts as a refusal, and the date parsers run outside any try, so an
// exception from them ends the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)catalog::parseHttpDate(bytes);
  (void)catalog::parseIso8601(bytes);
  try {
    (void)catalog::parseAgeHeader(bytes);
  } catch (const FormatError&) {
  }
  // The bytes are not sorted by kind: the seed "25" is an Age value and also valid JSON, so it
  // reaches the snapshot parser as a bare number.
  std::optional<json::Json> body = json::parse(bytes);
  if (!body) return 0;
  // Time stands still at 100 seconds, so an input gives the same result on every replay. Being
  // static, the clock is built once and shared by all runs.
  static const auto clock = std::make_shared<const catalog::ElapsedClock>(
      [] { return catalog::Duration{std::chrono::seconds(100)}; });
  // Counted from the Unix epoch, this is 2026-01-15T12:00:00Z. The first seed's health check at
  // 11:59:50Z is therefore ten seconds old, while its load time, 12:00:00+01:00, lies an hour
  // back.
  const catalog::CatalogReply reply{*body, catalog::DateTime(std::chrono::seconds(1768478400)),
                                    catalog::Duration{std::chrono::seconds(1)}};
  try {
    const auto snapshot = catalog::CatalogSnapshot::parse(reply, clock, catalog::Duration{0});
    // Asking for the state runs the code that is reached only after a successful parse.
    for (const auto& server : snapshot.servers)
      (void)server.isOnline();
  } catch (const FormatError&) {
  }
  return 0;
}

// One list serves all the parsers: full documents, the three HTTP date forms, ISO dates and Age
// values. Keep the inputs found by fuzzing, since they guard against the overflows described
// beside them.
std::vector<std::string> fuzzSeeds() {
  return {
      R"({"servers":[{"id":7,"country_code":"de","city":"Frankfurt","ip":"10.0.0.7","port":1194,)"
      R"("protocol":"udp","health_status":"HEALTHY","health_checked_at":"2026-01-15T11:59:50Z",)"
      R"("health_stale_after_seconds":300,"health_fresh":true,"health_authoritative":true,)"
      R"("is_enabled":1,"is_connectable":true,"is_full":false,"windows_compatibility_v1":"verified",)"
      R"("measured_latency_ms":42.5,"load_percentage":37.5,"load_measured_at":"2026-01-15T12:00:00+01:00",)"
      R"("load_freshness_seconds":120,"subscription_required":0,"customer_availability":"ONLINE"},)"
      R"({"id":"0x1F","ip":"2001:db8::1","port":"443","tag":5},{"id":null}],)"
      R"("meta":{"health_authoritative":true,"health_cache_max_age_seconds":90.5}})",
      "Sun, 06 Nov 1994 08:49:37 GMT",
      "Sunday, 06-Nov-94 08:49:37 GMT",
      "Sun Nov  6 08:49:37 1994",
      "2026-01-15T12:00:00.123456-0530",
      "25",
      // Found by fuzzing: a year the time type cannot hold overflowed its conversion.
      "6026-01-15T12:00:00+01:00",
      R"({"servers":[{"id":7,"country_code":"de","city":"Frankfurt","ip":"10.0.0.7","port":1194,)"
      R"("health_checked_at":"9999-12-31T23:59:59Z","load_measured_at":"6026-01-15T12:00:00+01:00"}],)"
      R"("meta":{"health_authoritative":true}})",
      "99999999999999999999999",
      // Found by fuzzing: dates far apart, and a date plus a huge span, overflowed nanoseconds.
      R"({"servers":[{"age":37.5,"load_measured_at":"1733-01-15T12:00:00+01:00",)"
      R"("load_freshness_seconds":120},{"id":7,"health_checked_at":"1700-01-01T00:00:00Z",)"
      R"("health_stale_after_seconds":1e15}],"meta":{"health_authoritative":true,)"
      R"("health_cache_max_age_seconds":89.5}})",
  };
}
