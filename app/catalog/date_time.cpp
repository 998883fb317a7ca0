/*
 * Reads ISO 8601 and HTTP date texts into instants and writes instants back as UTC text. Both
 * parsers move one position through the text with small helpers that step forward only on a match,
 * and collect the parts in a Civil. The date is checked with validDate() before fromUtc() or
 * fromLocal() converts it, because those two do not check it themselves. Text left over at the end
 * makes either parser give up.
 */
#include "catalog/date_time.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace quillmere::catalog {

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Accepts ASCII digits only, whatever the locale.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  // On failure neither pos nor out changes, so a caller can try something else at the same place.
  if (pos + count > s.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  pos += count;
  return true;
}

// Parts that a text leaves out keep these defaults, so a date without a time means midnight.
struct Civil {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t micros = 0;
};

// A date the time type can hold, a day of margin for any zone offset included: nanoseconds from
// 1970 reach from September 1677 to April 2262.
constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

bool validDate(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(year),
                                        std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  // ok() knows the month lengths and leap years: 29 February passes for 2024 and fails for 2023.
  return month >= 1 && month <= 12 && day >= 1 && ymd.ok();
}

// Needs a date that passed validDate(). The parts are added up in microseconds before the change
// to DateTime's own unit.
DateTime fromUtc(const Civil& c) {
  const std::chrono::sys_days date = std::chrono::year_month_day{
      std::chrono::year(c.year), std::chrono::month(static_cast<unsigned>(c.month)),
      std::chrono::day(static_cast<unsigned>(c.day))};
  const auto instant = std::chrono::time_point_cast<microseconds>(date) + hours(c.hour) +
                       minutes(c.minute) + seconds(c.second) + microseconds(c.micros);
  return std::chrono::time_point_cast<DateTime::duration>(instant);
}

std::optional<DateTime> fromLocal(const Civil& c) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so January 2026 is 126 and 0.
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // A negative value lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) &&
      !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) {
    return std::nullopt;
  }
  // time_t carries no fraction here, so the microseconds are added afterwards.
  return std::chrono::time_point_cast<DateTime::duration>(
      std::chrono::system_clock::from_time_t(t) + microseconds(c.micros));
}

}  // namespace

std::optional<DateTime> parseIso8601(std::string_view s) {
  Civil c;
  std::size_t pos = 0;
  // Date: YYYY-MM-DD or YYYYMMDD.
  if (!digits(s, pos, 4, c.year)) return std::nullopt;
  // The first hyphen settles the form of the date: with it a second hyphen is required, without it
  // none is allowed. The time makes its own choice by its first colon, so "2026-01-15T1200" is
  // accepted.
  const bool extended = pos < s.size() && s[pos] == '-';
  if (extended) ++pos;
  if (!digits(s, pos, 2, c.month)) return std::nullopt;
  if (extended) {
    if (pos >= s.size() || s[pos] != '-') return std::nullopt;
    ++pos;
  }
  if (!digits(s, pos, 2, c.day)) return std::nullopt;
  if (!validDate(c.year, c.month, c.day)) return std::nullopt;
  bool zoned = false;
  std::int64_t offsetMinutes = 0;
  // A date alone is complete; it skips this block and becomes local midnight.
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
    ++pos;
    if (!digits(s, pos, 2, c.hour)) return std::nullopt;
    const bool colon = pos < s.size() && s[pos] == ':';
    if (colon) ++pos;
    if (!digits(s, pos, 2, c.minute)) return std::nullopt;
    // Seconds are optional but must be separated the way the minutes were. In "12:0030" they are
    // not read, and the leftover "30" fails the final length check.
    if (pos < s.size() && (colon ? s[pos] == ':' : isDigit(s[pos]))) {
      if (colon) ++pos;
      if (!digits(s, pos, 2, c.second)) return std::nullopt;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        const std::size_t start = pos;
        // The first fraction digit is worth 100,000 microseconds and each further one a tenth of
        // that: ".25" gives 200,000 + 50,000 = 250,000. From the seventh digit on the scale is 0,
        // so further digits are read but add nothing.
        std::int64_t scale = 100000;
        while (pos < s.size() && isDigit(s[pos])) {
          c.micros += (s[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) return std::nullopt;
      }
    }
    // A second of 60 is refused here, whereas clock() lets it through for HTTP-dates.
    if (c.hour > 23 || c.minute > 59 || c.second > 59) return std::nullopt;
    if (pos < s.size()) {
      if (s[pos] == 'Z' || s[pos] == 'z') {
        zoned = true;
        ++pos;
      } else if (s[pos] == '+' || s[pos] == '-') {
        const int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0;
        int om = 0;
        if (!digits(s, pos, 2, oh)) return std::nullopt;
        // The colon and the minutes of the offset may be missing: "+01", "+0100" and "+01:00" all
        // give 60 minutes.
        if (pos < s.size() && s[pos] == ':') ++pos;
        if (pos < s.size() && !digits(s, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        zoned = true;
        offsetMinutes = sign * (oh * 60 + om);
      }
    }
  }
  if (pos != s.size()) return std::nullopt;
  if (!zoned) return fromLocal(c);
  // An offset says how far local time is ahead of UTC, so it is subtracted: 12:00+01:00 is 11:00
  // UTC.
  return fromUtc(c) - minutes(offsetMinutes);
}

namespace {

// The order matters: month() takes the index plus 1 as the month number.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Case-sensitive. Near the end substr() returns a shorter piece, which simply fails to match; pos
// never passes the end, where substr() would throw.
bool literal(std::string_view s, std::size_t& pos, std::string_view expected) {
  if (s.substr(pos, expected.size()) != expected) return false;
  pos += expected.size();
  return true;
}

bool month(std::string_view s, std::size_t& pos, int& out) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (s.substr(pos, 3) == kMonths[i]) {
      out = static_cast<int>(i) + 1;
      pos += 3;
      return true;
    }
  }
  return false;
}

// Tells only whether a name is present, not which one, so a weekday that does not fit the date is
// still accepted.
template <std::size_t N>
bool oneOf(std::string_view s, std::size_t& pos, const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    if (s.substr(pos, name.size()) == name) {
      pos += name.size();
      return true;
    }
  }
  return false;
}

bool clock(std::string_view s, std::size_t& pos, Civil& c) {
  return digits(s, pos, 2, c.hour) && literal(s, pos, ":") && digits(s, pos, 2, c.minute) &&
         literal(s, pos, ":") && digits(s, pos, 2, c.second) && c.hour <= 23 && c.minute <= 59 &&
         c.second <= 60;
}

// Takes the Civil by value, so the leap second change stays in this copy: 23:59:60 becomes
// 23:59:59.
std::optional<DateTime> finish(Civil c, std::size_t pos, std::string_view s) {
  if (pos != s.size() || !validDate(c.year, c.month, c.day)) return std::nullopt;
  // A leap second is read as the last second of its minute.
  if (c.second == 60) c.second = 59;
  return fromUtc(c);
}

}  // namespace

// The day name and the separator after it select the form. From then on a mismatch ends the parse,
// apart from the last form, which has nothing after it to try.
std::optional<DateTime> parseHttpDate(std::string_view s) {
  Civil c;
  std::size_t pos = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (oneOf(s, pos, kShortDays) && literal(s, pos, ", ")) {
    if (digits(s, pos, 2, c.day) && literal(s, pos, " ") && month(s, pos, c.month) &&
        literal(s, pos, " ") && digits(s, pos, 4, c.year) && literal(s, pos, " ") &&
        clock(s, pos, c) && literal(s, pos, " GMT")) {
      return finish(c, pos, s);
    }
    return std::nullopt;
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  pos = 0;
  // pos was reset because the first test may have moved it: in "Sunday, " the short name "Sun"
  // matches before the separator fails.
  if (oneOf(s, pos, kShortDays) && literal(s, pos, " ")) {
    if (!month(s, pos, c.month) || !literal(s, pos, " ")) return std::nullopt;
    // This form pads a one-digit day with a space, so "Nov  6" has two spaces and one digit, "Nov
    // 16" one space and two digits.
    if (pos < s.size() && s[pos] == ' ') {
      ++pos;
      if (!digits(s, pos, 1, c.day)) return std::nullopt;
    } else if (!digits(s, pos, 2, c.day)) {
      return std::nullopt;
    }
    if (literal(s, pos, " ") && clock(s, pos, c) && literal(s, pos, " ") &&
        digits(s, pos, 4, c.year)) {
      return finish(c, pos, s);
    }
    return std::nullopt;
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  pos = 0;
  if (oneOf(s, pos, kLongDays) && literal(s, pos, ", ")) {
    int year = 0;
    if (digits(s, pos, 2, c.day) && literal(s, pos, "-") && month(s, pos, c.month) &&
        literal(s, pos, "-") && digits(s, pos, 2, year) && literal(s, pos, " ") &&
        clock(s, pos, c) && literal(s, pos, " GMT")) {
      // Two-digit years: 70 to 99 are 1970 to 1999, the rest 2000 to 2069.
      c.year = year >= 70 ? 1900 + year : 2000 + year;
      return finish(c, pos, s);
    }
  }
  return std::nullopt;
}

std::string formatUtc(DateTime time) {
  const auto micros = std::chrono::time_point_cast<microseconds>(time);
  // floor rounds down before 1970 as well, so the time of day is never negative: one microsecond
  // before 1970 prints as 1969-12-31T23:59:59.999999Z.
  const auto day = std::chrono::floor<days>(micros);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<microseconds> tod{micros - day};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                static_cast<long long>(tod.subseconds().count()));
  return buffer;
}

}  // namespace quillmere::catalog
