#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::astro {

// A moment in UTC as POSIX seconds since 1970-01-01T00:00:00Z (every day 86,400 s long). Adding
// seconds to it is plain addition, which is what a simulated clock that runs fast needs.
struct UtcTime {
    double unixSeconds = 0.0;
};

// The years a UtcTime may be read in: UTC with whole leap seconds starts in 1972, and ERFA's leap
// second table says nothing certain far beyond its release.
inline constexpr int FIRST_UTC_YEAR = 1972;
inline constexpr int LAST_UTC_YEAR = 2199;

// Exactly "YYYY-MM-DDTHH:MM:SSZ" with a real calendar date, 00:00:00 to 23:59:59; empty otherwise.
std::optional<UtcTime> parseUtc(std::string_view text);
// "YYYY-MM-DDTHH:MM:SSZ", the seconds truncated.
std::string formatUtc(UtcTime time);
UtcTime currentUtc();

// The same moment as ERFA wants it: a two-part Julian Date in the UTC scale (ERFA's quasi-JD,
// whose first part holds the day and whose second part holds the fraction).
struct JulianDate {
    double day = 0.0;
    double fraction = 0.0;
};
JulianDate utcJulianDate(UtcTime time);
// Terrestrial Time of the same moment, through ERFA's leap second table.
JulianDate terrestrialJulianDate(UtcTime time);

}  // namespace kelvane::astro
