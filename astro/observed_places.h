#pragma once

#include "site.h"
#include "utc_time.h"

namespace kelvane::astro {

// The air the sky is seen through: it lifts every star's light, and so the pole the stars turn about.
struct Air {
    double pressureHpa = 1010;  // 0: no refraction
    double temperatureC = 10;
};

struct IcrsDirection {
    double raRadians = 0;
    double decRadians = 0;
};

// The catalogue (ICRS) direction of the star that would be seen in a physical direction (azimuth
// from north through east, zenith distance): apparent place and refraction undone, by ERFA with
// UT1 taken as UTC, no polar motion, humidity 0.5 and light of 0.55 um. A mechanical axis or the
// true pole bends no light, so their pixel is the pixel of this direction.
IcrsDirection icrsSeenAt(double azimuthRadians, double zenithDistanceRadians, UtcTime time, const Site& site,
                         const Air& air);
// The same for the celestial pole of the site's hemisphere (observed declination +-90 degrees).
IcrsDirection icrsSeenAtPole(UtcTime time, const Site& site, const Air& air);

}  // namespace kelvane::astro
