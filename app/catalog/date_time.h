// Date-time texts of outside data: ISO 8601 date-times of the catalog and HTTP-dates of replies.
#pragma once

#include <optional>
#include <string_view>

#include "core/async/event_loop.h"

namespace quillmere::catalog {

using DateTime = async::WallTime;

// "2026-01-15T12:00:00Z", "2026-01-15 12:00:00.250+01:00", "20260115T120000" and the like. A text
// with "Z" or an offset is an absolute instant; one with neither is local time of this PC.
// Fractions are kept to the microsecond. Absent when the text is not such a date-time.
std::optional<DateTime> parseIso8601(std::string_view text);

// An HTTP-date: the IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") or one of the two obsolete forms
// ("Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"). Absent when it is none of them.
std::optional<DateTime> parseHttpDate(std::string_view text);

// "2026-01-15T12:00:00.000000Z", for diagnostics and tests.
std::string formatUtc(DateTime time);

}  // namespace quillmere::catalog
