#include "star_places.h"

#include <cmath>

#include <erfa.h>

#include "angles.h"

namespace kelvane::astro {

namespace {

constexpr double UNIX_EPOCH_JULIAN_DATE = 2440587.5;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double MAS_PER_RADIAN = 1000.0 * ARCSEC_PER_RADIAN;

struct JulianDate {
    double whole;
    double fraction;
};

// Split at the day so that ERFA finds the right leap-second count and keeps full precision.
JulianDate utcJulianDate(double unixSeconds)
{
    double days = unixSeconds / SECONDS_PER_DAY;
    double whole = std::floor(days);
    return {UNIX_EPOCH_JULIAN_DATE + whole, days - whole};
}

}  // namespace

std::vector<PolarPlace> polarPlacesOfDate(const std::vector<CatalogueStar>& stars, double utcUnixSeconds,
                                          double longitudeDegrees, bool north)
{
    JulianDate utc = utcJulianDate(utcUnixSeconds);
    double tai1 = 0, tai2 = 0, tt1 = 0, tt2 = 0;
    eraUtctai(utc.whole, utc.fraction, &tai1, &tai2);
    eraTaitt(tai1, tai2, &tt1, &tt2);
    // TDB differs from TT by under 2 ms, far below anything a star's place shows.
    eraASTROM astrom;
    double equationOfOrigins = 0;
    eraApci13(tt1, tt2, &astrom, &equationOfOrigins);
    // CIRS right ascensions count from the CIO, so the hour angle is the Earth rotation angle less
    // them: the same as apparent sidereal time less the apparent right ascension.
    double localRotation = eraEra00(utc.whole, utc.fraction) + longitudeDegrees / DEGREES_PER_RADIAN;

    std::vector<PolarPlace> places;
    places.reserve(stars.size());
    for (const CatalogueStar& star : stars) {
        double ra = star.raDegrees / DEGREES_PER_RADIAN;
        double dec = star.decDegrees / DEGREES_PER_RADIAN;
        // ERFA wants the rate of right ascension itself, not the great-circle rate.
        double raRate = star.pmRaCosDecMasPerYear / MAS_PER_RADIAN / std::cos(dec);
        double decRate = star.pmDecMasPerYear / MAS_PER_RADIAN;
        double cirsRa = 0, cirsDec = 0;
        eraAtciq(ra, dec, raRate, decRate, 0, 0, &astrom, &cirsRa, &cirsDec);
        double fromPole = north ? PI / 2 - cirsDec : PI / 2 + cirsDec;
        places.push_back({fromPole, wrapPositive(localRotation - cirsRa, 2 * PI)});
    }
    return places;
}

}  // namespace kelvane::astro
