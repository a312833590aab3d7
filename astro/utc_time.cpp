#include "utc_time.h"

#include <erfa.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kelvane::astro {

namespace {

constexpr double SECONDS_PER_DAY = 86400.0;
// The Julian Date of 1970-01-01T00:00:00Z.
constexpr double UNIX_EPOCH_JULIAN_DATE = 2440587.5;

// The digits text[first .. first + count) as a number; -1 when any of them is not a digit.
int digitsAt(std::string_view text, size_t first, size_t count)
{
    int value = 0;
    for (size_t i = first; i < first + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<UtcTime> parseUtc(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < FIRST_UTC_YEAR || year > LAST_UTC_YEAR || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    double modifiedJulianZero = 0.0;
    double modifiedJulianDay = 0.0;
    // Refuses a month out of range and a day the month does not have.
    if (eraCal2jd(year, month, day, &modifiedJulianZero, &modifiedJulianDay) != 0)
        return std::nullopt;
    const double daysSinceEpoch = modifiedJulianZero + modifiedJulianDay - UNIX_EPOCH_JULIAN_DATE;
    return UtcTime{daysSinceEpoch * SECONDS_PER_DAY + hour * 3600.0 + minute * 60.0 + second};
}

std::string formatUtc(UtcTime time)
{
    const double wholeSeconds = std::floor(time.unixSeconds);
    const double days = std::floor(wholeSeconds / SECONDS_PER_DAY);
    const int secondOfDay = static_cast<int>(wholeSeconds - days * SECONDS_PER_DAY);
    int year = 0, month = 0, day = 0;
    double dayFraction = 0.0;
    if (eraJd2cal(UNIX_EPOCH_JULIAN_DATE, days, &year, &month, &day, &dayFraction) != 0)
        return "out of range";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

UtcTime currentUtc()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return UtcTime{std::chrono::duration<double>(sinceEpoch).count()};
}

JulianDate utcJulianDate(UtcTime time)
{
    const double days = std::floor(time.unixSeconds / SECONDS_PER_DAY);
    return {UNIX_EPOCH_JULIAN_DATE + days, (time.unixSeconds - days * SECONDS_PER_DAY) / SECONDS_PER_DAY};
}

JulianDate terrestrialJulianDate(UtcTime time)
{
    const JulianDate utc = utcJulianDate(time);
    JulianDate tai, tt;
    // Status +1 only warns that the date lies beyond the leap seconds ERFA knows: the last offset
    // is kept, which is the best that can be said of a future date.
    eraUtctai(utc.day, utc.fraction, &tai.day, &tai.fraction);
    eraTaitt(tai.day, tai.fraction, &tt.day, &tt.fraction);
    return tt;
}

}  // namespace kelvane::astro
