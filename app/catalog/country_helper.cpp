/*
 * Looks up English country names in a fixed table that is searched from the top, ignoring the case
 * of the code. A code without an entry is handed back as it came, so callers get a text to show
 * and no error.
 */
#include "catalog/country_helper.h"

#include <array>
#include <utility>

#include "core/text/text.h"

namespace quillmere::catalog {

namespace {

// The keys must be upper case, since getName() compares them with an upper-cased code; a
// lower-case key would never match. The count in the type must follow the rows: too many rows do
// not compile, while too few leave empty pairs at the end, which tableSize() would count as
// countries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 105> kCountries = {{
    {"US", "United States"},  {"CA", "Canada"},
    {"MX", "Mexico"},         {"BR", "Brazil"},
    {"AR", "Argentina"},      {"CL", "Chile"},
    {"CO", "Colombia"},       {"PE", "Peru"},
    {"VE", "Venezuela"},      {"UY", "Uruguay"},
    {"GB", "United Kingdom"}, {"IE", "Ireland"},
    {"FR", "France"},         {"DE", "Germany"},
    {"NL", "Netherlands"},    {"BE", "Belgium"},
    {"LU", "Luxembourg"},     {"CH", "Switzerland"},
    {"LI", "Liechtenstein"},  {"AT", "Austria"},
    {"ES", "Spain"},          {"PT", "Portugal"},
    {"IT", "Italy"},          {"MC", "Monaco"},
    {"MT", "Malta"},          {"SE", "Sweden"},
    {"NO", "Norway"},         {"DK", "Denmark"},
    {"FI", "Finland"},        {"IS", "Iceland"},
    {"PL", "Poland"},         {"CZ", "Czech Republic"},
    {"SK", "Slovakia"},       {"HU", "Hungary"},
    {"RO", "Romania"},        {"BG", "Bulgaria"},
    {"HR", "Croatia"},        {"SI", "Slovenia"},
    {"RS", "Serbia"},         {"BA", "Bosnia and Herzegovina"},
    {"ME", "Montenegro"},     {"MK", "North Macedonia"},
    {"AL", "Albania"},        {"XK", "Kosovo"},
    {"GR", "Greece"},         {"CY", "Cyprus"},
    {"EE", "Estonia"},        {"LV", "Latvia"},
    {"LT", "Lithuania"},      {"UA", "Ukraine"},
    {"MD", "Moldova"},        {"BY", "Belarus"},
    {"RU", "Russia"},         {"TR", "Turkey"},
    {"IL", "Israel"},         {"AE", "United Arab Emirates"},
    {"SA", "Saudi Arabia"},   {"IQ", "Iraq"},
    {"IR", "Iran"},           {"JO", "Jordan"},
    {"LB", "Lebanon"},        {"KW", "Kuwait"},
    {"QA", "Qatar"},          {"BH", "Bahrain"},
    {"OM", "Oman"},           {"AM", "Armenia"},
    {"GE", "Georgia"},        {"AZ", "Azerbaijan"},
    {"KZ", "Kazakhstan"},     {"UZ", "Uzbekistan"},
    {"CN", "China"},          {"JP", "Japan"},
    {"KR", "South Korea"},    {"TW", "Taiwan"},
    {"HK", "Hong Kong"},      {"MO", "Macau"},
    {"SG", "Singapore"},      {"MY", "Malaysia"},
    {"TH", "Thailand"},       {"ID", "Indonesia"},
    {"PH", "Philippines"},    {"VN", "Vietnam"},
    {"MM", "Myanmar"},        {"KH", "Cambodia"},
    {"LA", "Laos"},           {"BN", "Brunei"},
    {"IN", "India"},          {"PK", "Pakistan"},
    {"BD", "Bangladesh"},     {"LK", "Sri Lanka"},
    {"NP", "Nepal"},          {"AU", "Australia"},
    {"NZ", "New Zealand"},    {"FJ", "Fiji"},
    {"ZA", "South Africa"},   {"NG", "Nigeria"},
    {"EG", "Egypt"},          {"KE", "Kenya"},
    {"GH", "Ghana"},          {"ET", "Ethiopia"},
    {"TZ", "Tanzania"},       {"UG", "Uganda"},
    {"MA", "Morocco"},        {"TN", "Tunisia"},
    {"DZ", "Algeria"},
}};

}  // namespace

// Compares the whole code, without trimming: "de" becomes "DE" and gives "Germany", while "USA"
// matches nothing. There are no aliases either, so "GB" gives "United Kingdom" but "UK" comes back
// as "UK".
std::string CountryHelper::getName(std::string_view code) {
  const std::string upper = text::toUpperAscii(code);
  for (const auto& [key, name] : kCountries) {
    if (key == upper) return std::string(name);
  }
  // Returns the caller's text and not the upper-cased copy, so "zz" stays "zz". An empty code
  // gives an empty string.
  return std::string(code);
}

// Counts the rows of the table, so it changes whenever a country is added or removed.
std::size_t CountryHelper::tableSize() {
  return kCountries.size();
}

}  // namespace quillmere::catalog
