#pragma once

#include <vector>

#include "polar_catalogue.h"

namespace kelvane::astro {

// Where a star stands about the celestial pole of date for one site and moment: its apparent place
// (proper motion, precession-nutation, annual aberration and light deflection), measured from the
// pole the site looks at.
struct PolarPlace {
    double polarDistanceRadians;
    double hourAngleRadians;  // local, growing westward as the sky turns, in [0, 2 pi)
};

// One place for each star, at utcUnixSeconds (seconds since 1970, UTC; UT1 is taken as UTC) for a
// site at longitudeDegrees (east positive); polar distances from the north pole when north is true,
// otherwise from the south pole.
std::vector<PolarPlace> polarPlacesOfDate(const std::vector<CatalogueStar>& stars, double utcUnixSeconds,
                                          double longitudeDegrees, bool north);

}  // namespace kelvane::astro
