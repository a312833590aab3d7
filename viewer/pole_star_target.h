#pragma once

#include "reticle.h"

namespace kelvane {

// The radius of the reticle's pole-star ring (the circle with the hour marks) in the reticle
// picture's own pixels: Pics/polar-clock.svg draws it as <circle cx="200.5" cy="200.5" r="150"/> on a
// 401 x 401 picture whose centre is the ring's centre, and both PNGs are rendered from it at 1:1.
inline constexpr double POLE_STAR_RING_RADIUS_ART_PIXELS = 150.0;

struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
};

// Where on the screen area the pole star belongs on the fitted reticle: on the pole-star ring, as
// stretched to the reticle's size, at the clock reading (numerals clockwise on the normal picture,
// anticlockwise on the mirror picture, "0" at the picture's top), turned with the reticle about its
// centre. naturalSize is the reticle picture's own size.
ScreenPoint poleStarTargetCentre(const ReticleState& reticle, ReticleSize naturalSize, double clockHours);

}  // namespace kelvane
