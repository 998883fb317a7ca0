// The catalog parser against a bare JSON decode of the same bytes, and the sorted list the
// locations screen shows, over a generated catalog of 5,000 locations. Compare the figures of
// ParseCatalog and DecodeOnly side by side: they run in the same process on the same input.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "catalog/catalog_snapshot.h"
#include "catalog/servers_state.h"
#include "catalog_generator.h"

namespace {

using namespace quillmere;

constexpr int kLocations = 5000;

// One date serves both the generator and the replies, so the age of the catalog is the same in
// every run.
const catalog::DateTime& serverDate() {
  static const catalog::DateTime date{std::chrono::seconds(1768478400)};
  return date;
}

// Generated on the first call and kept. The benchmarks reach it before their timed loops, so
// generation stays out of the figures; the fixed seed keeps the input equal between runs.
const std::string& documentBytes() {
  static const std::string bytes =
      tools::generateCatalog({.seed = 42, .locations = kLocations, .maxAgeSeconds = 120},
                             serverDate())
          .dump();
  return bytes;
}

// Time stands still at zero, so a snapshot does not age however long the benchmark repeats.
catalog::SharedClock fixedClock() {
  return std::make_shared<const catalog::ElapsedClock>([] { return catalog::Duration{0}; });
}

void DecodeOnly(benchmark::State& state) {
  const std::string& bytes = documentBytes();
  for (auto _ : state) {
    auto decoded = json::Json::parse(bytes);
    // Keeps the compiler from dropping a result nobody reads.
    benchmark::DoNotOptimize(decoded);
  }
  // Bytes per pass times passes, from which the library reports throughput.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes.size()));
}
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);

// The same bytes into nlohmann's default (unordered) document type, for reference.
void DecodeOnlyPlainJson(benchmark::State& state) {
  const std::string& bytes = documentBytes();
  for (auto _ : state) {
    auto decoded = nlohmann::json::parse(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes.size()));
}
BENCHMARK(DecodeOnlyPlainJson)->Unit(benchmark::kMillisecond);

// Decodes inside the loop as well, so the catalog's own share is the difference from DecodeOnly:
// 30 ms here against 20 ms there would mean about 10 ms for building the snapshot.
void ParseCatalog(benchmark::State& state) {
  const std::string& bytes = documentBytes();
  const auto clock = fixedClock();
  for (auto _ : state) {
    catalog::CatalogReply reply{json::Json::parse(bytes), serverDate(), catalog::Duration{0}};
    auto snapshot = catalog::CatalogSnapshot::parse(reply, clock, catalog::Duration{0});
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * bytes.size()));
}
BENCHMARK(ParseCatalog)->Unit(benchmark::kMillisecond);

// Builds the state the list benchmarks read, outside their timed loops. Only the servers are moved
// out, so expiresElapsed can still be read from snapshot.
catalog::ServersState stateOf(const std::string& query) {
  const auto clock = fixedClock();
  catalog::CatalogReply reply{json::Json::parse(documentBytes()), serverDate(),
                              catalog::Duration{0}};
  auto snapshot = catalog::CatalogSnapshot::parse(reply, clock, catalog::Duration{0});
  catalog::ServersState s;
  return s.copyWith({.servers = std::move(snapshot.servers),
                     .searchQuery = query,
                     .isLoading = false,
                     .snapshotValid = true,
                     .evaluatedAt = catalog::Duration{0},
                     .expiresElapsed = snapshot.expiresElapsed,
                     .elapsedClock = clock});
}

void Filtered(benchmark::State& state) {
  const catalog::ServersState s = stateOf("");
  for (auto _ : state) {
    auto list = s.filtered();
    benchmark::DoNotOptimize(list);
  }
  // Shows how many locations the parsed state holds, the number the time belongs to.
  state.counters["locations"] = static_cast<double>(s.servers.size());
}
BENCHMARK(Filtered)->Unit(benchmark::kMillisecond);

void FilteredWithSearch(benchmark::State& state) {
  // The query has outer spaces, capitals and a letter outside ASCII, so any clean-up filtered()
  // does on it is timed too.
  const catalog::ServersState s = stateOf("  ZÜR ");
  for (auto _ : state) {
    auto list = s.filtered();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(FilteredWithSearch)->Unit(benchmark::kMillisecond);

}  // namespace
