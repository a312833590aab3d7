#pragma once

#include <string>

#include "site.h"
#include "utc_time.h"

namespace kelvane::astro {

// Where the site's pole star is at a moment: geocentric apparent place of date (true equator and
// equinox), with UT1 taken as UTC. No refraction: the clock is about the celestial pole, not the
// horizon.
struct PoleStarPlace {
    const char* starName = "";  // "Polaris" or "sigma Octantis"
    bool north = true;
    double rightAscensionHours = 0.0;      // apparent, 0 to 24
    double declinationDegrees = 0.0;       // apparent
    double polarDistanceArcmin = 0.0;      // from the site's own celestial pole
    double localSiderealTimeHours = 0.0;   // local apparent sidereal time, 0 to 24
    double hourAngleHours = 0.0;           // local sidereal time - right ascension, 0 to 24
};

// Polaris for a latitude of 0 or more, sigma Octantis below.
PoleStarPlace poleStarPlace(UtcTime time, const Site& site);

// The reading on the reticle's clock, 0 to 12 hours: ((24 h - HA) mod 24 h) / 2 in the north,
// HA / 2 in the south.
double clockReadingHours(double hourAngleHours, bool north);
// "H:MM" to the nearest minute, 0:00 to 11:59 (a reading that rounds to 12:00 is 0:00).
std::string formatClockReading(double clockHours);
// "HHh MMm SSs" for an hour angle or a sidereal time, to the nearest second.
std::string formatHoursMinutesSeconds(double hours);

}  // namespace kelvane::astro
