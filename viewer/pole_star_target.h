#pragma once

#include "reticle.h"

namespace kelvane {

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
