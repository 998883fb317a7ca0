// English short names of the countries the catalog uses, by two-letter code.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::catalog {

class CountryHelper {
 public:
  // The name for `code` (any case); `code` itself, unchanged, when the table does not know it.
  static std::string getName(std::string_view code);
  static std::size_t tableSize();
};

}  // namespace quillmere::catalog
