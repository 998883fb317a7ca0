// Lower-casing for the location search: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// capitals, so that "ZÜRICH" finds "Zürich".
#pragma once

#include <string>
#include <string_view>

namespace quillmere::catalog {

std::string searchLower(std::string_view utf8);

}  // namespace quillmere::catalog
