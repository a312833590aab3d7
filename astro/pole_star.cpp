#include "pole_star.h"

#include <erfa.h>

#include <cmath>
#include <cstdio>

#include "angles.h"

namespace kelvane::astro {

namespace {

// A star's catalogue place: ICRS, epoch J2000.0.
struct CatalogueStar {
    const char* name;
    double rightAscensionHours;
    double declinationDegrees;
    double properMotionRaCosDecMasPerYear;  // mu_alpha* = mu_alpha cos(delta)
    double properMotionDecMasPerYear;
    double parallaxMas;
    double radialVelocityKmPerSecond;
};

constexpr double hoursOf(double h, double m, double s) { return h + m / 60.0 + s / 3600.0; }
constexpr double degreesOf(double sign, double d, double m, double s) { return sign * (d + m / 60.0 + s / 3600.0); }

// Hipparcos (ESA 1997, HIP 11767), place carried to J2000.0; radial velocity from the General Catalogue
// of Stellar Radial Velocities (Wilson 1953).
constexpr CatalogueStar POLARIS = {
    "Polaris", hoursOf(2, 31, 49.09), degreesOf(+1, 89, 15, 50.8), 44.48, -11.85, 7.54, -17.0,
};

// Hipparcos, new reduction (van Leeuwen 2007, A&A 474, 653; CDS I/311), HIP 104382, place at J2000.0.
// Its radial velocity is left at zero: at this distance it moves the place by far less than a
// milliarcsecond in a century.
constexpr CatalogueStar SIGMA_OCTANTIS = {
    "sigma Octantis", hoursOf(21, 8, 46.83929), degreesOf(-1, 88, 57, 23.3966), 25.96, 5.02, 11.42, 0.0,
};

constexpr double MAS_PER_RADIAN = 1000.0 * ARCSEC_PER_RADIAN;

}  // namespace

PoleStarPlace poleStarPlace(UtcTime time, const Site& site)
{
    const bool north = isNorthern(site);
    const CatalogueStar& star = north ? POLARIS : SIGMA_OCTANTIS;
    const double catalogueDeclination = star.declinationDegrees / DEGREES_PER_RADIAN;

    // UT1 is taken as UTC (they differ by under 0.9 s, which turns the sky by under 14 arcseconds);
    // TDB as TT (under 2 ms).
    const JulianDate ut1 = utcJulianDate(time);
    const JulianDate tt = terrestrialJulianDate(time);

    // eraAtci13 makes the whole chain from the catalogue in one call: space motion from proper motion,
    // parallax and radial velocity, light deflection by the Sun, annual aberration from ERFA's own Earth
    // ephemeris, and IAU 2006/2000A precession-nutation. It gives the place on the CIO-based equator of
    // date with the equation of the origins, which turns it into the equinox-based place that the
    // apparent sidereal time of eraGst06a (the same precession-nutation) pairs with.
    double cioRightAscension = 0.0;
    double declination = 0.0;
    double equationOfOrigins = 0.0;
    eraAtci13(star.rightAscensionHours / HOURS_PER_RADIAN, catalogueDeclination,
              star.properMotionRaCosDecMasPerYear / MAS_PER_RADIAN / std::cos(catalogueDeclination),
              star.properMotionDecMasPerYear / MAS_PER_RADIAN, star.parallaxMas / 1000.0,
              star.radialVelocityKmPerSecond, tt.day, tt.fraction, &cioRightAscension, &declination,
              &equationOfOrigins);
    const double rightAscension = eraAnp(cioRightAscension - equationOfOrigins);
    const double localSiderealTime =
        eraAnp(eraGst06a(ut1.day, ut1.fraction, tt.day, tt.fraction) + site.longitudeDegrees / DEGREES_PER_RADIAN);

    PoleStarPlace place;
    place.starName = star.name;
    place.north = north;
    place.rightAscensionHours = rightAscension * HOURS_PER_RADIAN;
    place.declinationDegrees = declination * DEGREES_PER_RADIAN;
    place.polarDistanceArcmin = (PI / 2 - (north ? declination : -declination)) * ARCMIN_PER_RADIAN;
    place.localSiderealTimeHours = localSiderealTime * HOURS_PER_RADIAN;
    place.hourAngleHours = eraAnp(localSiderealTime - rightAscension) * HOURS_PER_RADIAN;
    return place;
}

double clockReadingHours(double hourAngleHours, bool north)
{
    return wrapPositive(north ? 24.0 - hourAngleHours : hourAngleHours, 24.0) / 2.0;
}

std::string formatClockReading(double clockHours)
{
    const long minutes = std::lround(wrapPositive(clockHours, 12.0) * 60.0) % (12 * 60);
    char text[16];
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes / 60, minutes % 60);
    return text;
}

std::string formatHoursMinutesSeconds(double hours)
{
    const long seconds = std::lround(wrapPositive(hours, 24.0) * 3600.0) % (24 * 3600);
    char text[24];
    std::snprintf(text, sizeof text, "%02ldh %02ldm %02lds", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace kelvane::astro
