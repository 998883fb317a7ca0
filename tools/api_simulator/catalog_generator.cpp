/*
 * Builds a catalog of simulated servers as JSON, with deliberate faults spread through it at a
 * chosen spacing. Each entry starts out well formed, with values derived from its number, the
 * seeded random generator and the server's date. A fault then overwrites one or two members before
 * the entry joins the list. The same shape and date give the same catalog from the same build.
 */
#include "catalog_generator.h"

#include <array>
#include <random>

#include "simulated_address.h"

namespace quillmere::tools {

namespace {

using std::chrono::seconds;

struct Place {
  const char* code;
  const char* city;
};
constexpr std::array<Place, 16> kPlaces = {{{"us", "New York"},
                                            {"de", "Frankfurt"},
                                            {"nl", "Amsterdam"},
                                            {"gb", "London"},
                                            {"fr", "Paris"},
                                            {"jp", "Tokyo"},
                                            {"sg", "Singapore"},
                                            {"ca", "Toronto"},
                                            {"ch", "Zürich"},
                                            {"se", "Stockholm"},
                                            {"au", "Sydney"},
                                            {"br", "São Paulo"},
                                            {"es", "Madrid"},
                                            {"it", "Milan"},
                                            {"pl", "Warsaw"},
                                            {"zz", "Testville"}}};

// The order decides which faults appear first. Each name must match a comparison in
// generateCatalog(), otherwise its turn passes without effect.
const std::vector<std::string> kFaults = {
    "port-as-text",      "tag-as-number",       "full",
    "health-down",       "pending-windows",     "host-name",
    "subscription-null", "customer-lower-case", "country-three-letters",
    "duplicate-id",      "health-stale",        "health-in-future",
    "not-connectable",   "fractional-port",     "id-zero",
    "unknown-country"};

}  // namespace

const std::vector<std::string>& catalogFaultNames() {
  return kFaults;
}

json::Json generateCatalog(const CatalogShape& shape, catalog::DateTime serverDate) {
  std::mt19937 random(shape.seed);
  std::uniform_int_distribution<int> latency(8, 320);
  std::uniform_real_distribution<double> load(0.0, 100.0);
  json::Json servers = json::Json::array();
  int faultIndex = 0;
  for (int i = 1; i <= shape.locations; ++i) {
    // The rotation covers the first fifteen places: 1 gives Frankfurt, 15 New York and 16
    // Frankfurt again. The last entry is left out of it.
    const Place& place = kPlaces[static_cast<std::size_t>(i) % (kPlaces.size() - 1)];
    const bool tcp = i % 3 == 0;
    // Braced values are evaluated from left to right, so each server draws its latency and then
    // its load. Faults come afterwards and draw nothing, so changing faultEvery does not shift the
    // random values of other servers.
    json::Json e = {
        {"id", i},
        {"country_code", place.code},
        {"city", place.city},
        {"ip", simulatedLocationAddress(i)},
        {"port", tcp ? 443 : 1194},
        {"protocol", tcp ? "TCP" : "udp"},
        {"health_status", i % 11 == 0 ? "DEGRADED" : "HEALTHY"},
        {"health_checked_at", catalog::formatUtc(serverDate - seconds(5 + i % 20))},
        {"health_stale_after_seconds", 300},
        {"health_fresh", true},
        {"health_authoritative", true},
        {"is_enabled", true},
        {"is_connectable", true},
        {"is_full", false},
        {"customer_availability", "ONLINE"},
        {"windows_compatibility_v1", "verified"},
        {"measured_latency_ms", latency(random)},
        {"load_percentage", load(random)},
        {"load_measured_at", catalog::formatUtc(serverDate - seconds(3))},
        {"load_freshness_seconds", 120},
        {"tag", "standard"},
        {"lat", 50.1},
        {"lng", 8.6},
        {"favorite", false},
        {"provider_name", "simulated"},
    };
    // Zero or less turns faults off. With faultEvery at 3, server 3 gets the first fault, server 6
    // the second and server 48 the sixteenth; server 51 starts the list again.
    if (shape.faultEvery > 0 && i % shape.faultEvery == 0) {
      const std::string& fault = kFaults[static_cast<std::size_t>(faultIndex++) % kFaults.size()];
      if (fault == "port-as-text") e["port"] = "443";
      if (fault == "tag-as-number") e["tag"] = 5;
      if (fault == "full") e["is_full"] = true;
      if (fault == "health-down") e["health_status"] = "DOWN";
      if (fault == "pending-windows") e["windows_compatibility_v1"] = "pending";
      if (fault == "host-name") e["ip"] = "vpn" + std::to_string(i) + ".localhost";
      if (fault == "subscription-null") e["subscription_required"] = nullptr;
      if (fault == "customer-lower-case") e["customer_availability"] = "online";
      if (fault == "country-three-letters") e["country_code"] = "DEU";
      // The address moves along with the id, so the entry repeats both from the server before it.
      if (fault == "duplicate-id") {
        e["id"] = i - 1;
        e["ip"] = simulatedLocationAddress(i - 1);
      }
      // The health check is at least 5 seconds old, so a limit of 1 second has already run out.
      if (fault == "health-stale") e["health_stale_after_seconds"] = 1;
      if (fault == "health-in-future")
        e["health_checked_at"] = catalog::formatUtc(serverDate + seconds(30));
      // Text where a boolean belongs, so a reader that only tests for presence would accept it.
      if (fault == "not-connectable") e["is_connectable"] = "true";
      if (fault == "fractional-port") e["port"] = 1194.5;
      if (fault == "id-zero") e["id"] = 0;
      // Only the code changes; the city stays that of the rotation.
      if (fault == "unknown-country") e["country_code"] = "zz";
    }
    servers.push_back(std::move(e));
  }
  return json::Json{
      {"servers", std::move(servers)},
      {"meta",
       {{"health_authoritative", true}, {"health_cache_max_age_seconds", shape.maxAgeSeconds}}}};
}

}  // namespace quillmere::tools
