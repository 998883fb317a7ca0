// Catalog documents generated from a seed, for the API simulator, tests and benchmarks. Most
// entries are available; every `faultEvery`-th entry breaks one entry rule, in turn, so that each
// rule of the catalog shows up in a large enough document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/date_time.h"
#include "core/json/json.h"

namespace quillmere::tools {

struct CatalogShape {
  std::uint32_t seed = 1;
  int locations = 50;
  int maxAgeSeconds = 60;
  int faultEvery = 10;  // 0: no broken entries
};

// The names of the entry rules broken in turn.
const std::vector<std::string>& catalogFaultNames();

json::Json generateCatalog(const CatalogShape& shape, catalog::DateTime serverDate);

}  // namespace quillmere::tools
