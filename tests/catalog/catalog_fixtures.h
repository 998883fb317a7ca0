// Catalog documents for tests: one entry that passes every rule, and a reply around entries.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "catalog/catalog_snapshot.h"
#include "catalog/date_time.h"

namespace quillmere::catalog::testing {

using std::chrono::seconds;

// 2026-01-15T12:00:00Z, the reply's Date in these tests.
inline DateTime serverNow() {
  return DateTime(std::chrono::seconds(1768478400));
}

inline std::string isoAt(DateTime t) {
  return formatUtc(t);
}

// An entry that is available: verified, healthy, checked 10 s before the Date, stale after 300 s.
inline json::Json goodEntry(int id = 7, const std::string& country = "de",
                            const std::string& city = "Frankfurt") {
  return json::Json{{"id", id},
                    {"country_code", country},
                    {"city", city},
                    {"ip", "10.0.0." + std::to_string(id % 250 + 1)},
                    {"port", 1194},
                    {"protocol", "UDP"},
                    {"health_status", "healthy"},
                    {"health_checked_at", isoAt(serverNow() - seconds(10))},
                    {"health_stale_after_seconds", 300},
                    {"health_fresh", true},
                    {"health_authoritative", true},
                    {"is_enabled", true},
                    {"is_connectable", true},
                    {"is_full", false},
                    {"windows_compatibility_v1", "verified"},
                    {"measured_latency_ms", 42},
                    {"load_percentage", 37.5},
                    {"load_measured_at", isoAt(serverNow() - seconds(5))},
                    {"load_freshness_seconds", 120}};
}

inline json::Json document(json::Json servers, json::Json meta = {{"health_authoritative", true}}) {
  return json::Json{{"servers", std::move(servers)}, {"meta", std::move(meta)}};
}

inline CatalogReply replyOf(json::Json body, Duration age = Duration{0}) {
  return CatalogReply{std::move(body), serverNow(), age};
}

// A clock the test sets by hand.
struct ManualClock {
  std::shared_ptr<Duration> now = std::make_shared<Duration>(Duration{0});
  SharedClock clock() const {
    auto n = now;
    return std::make_shared<const ElapsedClock>([n]() { return *n; });
  }
  void set(Duration d) const { *now = d; }
};

}  // namespace quillmere::catalog::testing
