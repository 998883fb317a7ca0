// The parsed catalog document with its timing. Lifetimes come from the server's own clock (the
// reply's Date and Age) and are expressed on the elapsed clock, so that moving the PC's wall clock
// can neither extend nor revive a catalog.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "catalog/server_model.h"

namespace quillmere::catalog {

// What the catalog loader hands to the parser.
struct CatalogReply {
  json::Json body;                     // the decoded reply body
  std::optional<DateTime> serverDate;  // the Date header
  Duration age{0};                     // the Age header, whole seconds; zero when missing
};

struct CatalogSnapshot {
  std::vector<ServerModel> servers;
  DateTime serverDate;
  Duration expiresElapsed{0};
  Duration revalidateAfter{0};

  // Throws FormatError "Availability timing unavailable", "Authoritative catalog unavailable" or
  // "Cached availability expired". Bad entries are skipped, never fail the document.
  static CatalogSnapshot parse(const CatalogReply& reply, const SharedClock& clock,
                               Duration requestDuration);

  // The Date header's instant; absent when missing or not an HTTP-date. Never throws.
  static std::optional<DateTime> httpDate(std::optional<std::string_view> text);
};

// The Age header as the loader reads it: whole seconds, zero when missing; FormatError
// "Invalid response age" when it is not a non-negative decimal integer.
Duration parseAgeHeader(std::optional<std::string_view> text);

}  // namespace quillmere::catalog
