/*
 * Takes a direction as observed from a site back to its ICRS direction through ERFA's eraAtoc13.
 * Both public functions share one call and differ only in the type letter: "A" reads the angles as
 * azimuth and zenith distance, "H" as hour angle and declination.
 */
#include "observed_places.h"

#include <erfa.h>

#include "angles.h"

namespace kelvane::astro {
namespace {

constexpr double RELATIVE_HUMIDITY = 0.5;
constexpr double WAVELENGTH_MICROMETRES = 0.55;

IcrsDirection icrsOfObserved(const char* type, double first, double second, UtcTime time, const Site& site,
                             const Air& air)
{
    const JulianDate utc = utcJulianDate(time);
    IcrsDirection icrs;
    // The fourth zero from the left among the site's values aside, height above the ellipsoid is
    // also taken as zero.
    eraAtoc13(type, first, second, utc.day, utc.fraction, 0.0, site.longitudeDegrees / DEGREES_PER_RADIAN,
              site.latitudeDegrees / DEGREES_PER_RADIAN, 0.0, 0.0, 0.0, air.pressureHpa, air.temperatureC,
              RELATIVE_HUMIDITY, WAVELENGTH_MICROMETRES, &icrs.raRadians, &icrs.decRadians);
    return icrs;
}

}  // namespace

IcrsDirection icrsSeenAt(double azimuthRadians, double zenithDistanceRadians, UtcTime time, const Site& site,
                         const Air& air)
{
    return icrsOfObserved("A", azimuthRadians, zenithDistanceRadians, time, site, air);
}

IcrsDirection icrsSeenAtPole(UtcTime time, const Site& site, const Air& air)
{
    // At the pole every hour angle is the same direction, so 0 serves.
    return icrsOfObserved("H", 0.0, isNorthern(site) ? PI / 2 : -PI / 2, time, site, air);
}

}  // namespace kelvane::astro
