// The places a demo program reaches instead of the product's: the service simulator's runtime
// folder, the API simulator's base URL and the certificate it serves, and a preferences file in the
// demo's state folder. They are given in code as overrides appended to the product's own wiring,
// which win over it; nothing here changes how the service or the API is checked.
//
// On Windows the service is the product's own: the simulator runs as the registered service, and
// the link to it (its pipe, its identity proof) is the product's, unchanged. Only the API and the
// preferences file are elsewhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"

namespace quillmere::demo {

struct DemoPlaces {
#ifndef _WIN32
  std::filesystem::path serviceDir;  // the simulator's socket and pid file, served by this user
#endif
  std::string apiUrl;              // https://127.0.0.1:PORT/api/v1
  std::filesystem::path caFile;    // the API simulator's certificate (PEM)
  std::filesystem::path stateDir;  // preferences.json lives here
};

#ifdef _WIN32
inline constexpr const char* kPlacesUsage = "--api-url URL --ca-file FILE --state-dir DIR";
#else
inline constexpr const char* kPlacesUsage =
    "--service-dir DIR --api-url URL --ca-file FILE --state-dir DIR";
#endif

// Takes the places' options from the front of `args` (in any order, each with its value) and
// leaves the rest. Every place must be given; fails with a message otherwise.
std::optional<DemoPlaces> takePlaces(std::vector<std::string>& args, std::string* error);

// The overrides that point the product's wiring at the places. Fails with a message when the
// certificate or the preferences file cannot be read.
std::optional<std::vector<providers::Override>> placeOverrides(const DemoPlaces& places,
                                                               std::string* error);

}  // namespace quillmere::demo
