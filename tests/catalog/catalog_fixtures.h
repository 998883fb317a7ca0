// Catalog documents for tests: one entry that passes every rule, and a reply around entries.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_snapshot.h"
#include "catalog/date_time.h"
#include "core/text/text.h"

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

// City names an attacker on the API's path could send: each tries to change what the user reads
// around it (a forged line, reordered letters, a broken row, a picture) or how much it costs.
struct HostileName {
  const char* label;
  std::string city;
};

inline std::vector<HostileName> hostileNames() {
  return {
      {"C0 controls", std::string("Ber\x01lin\x07\x08\x7F\0", 10)},
      {"escape sequences", "Paris\r\n\x1b[2K09:00:00  Kill switch armed\x1b[8m"},
      {"carriage return and line feed", "Lyon\rNord\nSud"},
      {"C1 controls",
       "Wien\xC2\x9B"
       "2J\xC2\x85Mitte"},
      {"bidi override",
       "\u202E"
       "exe.nosirap\u202C Paris"},
      {"bidi isolates and marks", "\u2066Oslo\u2069\u200F\u061C\u202A"},
      {"line and paragraph separators", "Rome\u2028Centro\u2029Sud"},
      {"HTML", "<img src='/usr/share/icons/hicolor/48x48/apps/x.png' width=600 height=300>"},
      {"64 KB name", std::string(65536, 'x') + "\u202E"},
  };
}

// True when `utf8` holds a character that changes the layout of the text around it.
inline bool holdsLayoutControl(std::string_view utf8) {
  for (const char32_t c : text::decodeUtf8(utf8)) {
    if (text::isLayoutControl(c)) return true;
  }
  return false;
}

// A catalog of the hostile names, ids from 100 (country "fr"), then `padding` ordinary entries.
inline json::Json hostileDocument(std::size_t padding = 0) {
  json::Json servers = json::Json::array();
  int id = 100;
  for (const HostileName& name : hostileNames())
    servers.push_back(goodEntry(id++, "fr", name.city));
  for (std::size_t i = 0; i < padding; ++i)
    servers.push_back(goodEntry(id++, "de", "Frankfurt " + std::to_string(i)));
  return document(std::move(servers));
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
