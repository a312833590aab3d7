#include "pole_star_target.h"

#include <cmath>
#include <numbers>

namespace kelvane {

ScreenPoint poleStarTargetCentre(const ReticleState& reticle, ReticleSize naturalSize, double clockHours)
{
    // One numeral, 30 degrees, per clock hour.
    const double faceDegrees = (reticle.mirrored == 0 ? 30.0 : -30.0) * clockHours;
    const double faceRadians = faceDegrees * std::numbers::pi / 180.0;
    // In the unturned picture, stretched to the reticle's size, from its centre; y grows downwards.
    const double scaleX = naturalSize.width > 0 ? double(reticle.width) / naturalSize.width : 0.0;
    const double scaleY = naturalSize.height > 0 ? double(reticle.height) / naturalSize.height : 0.0;
    const double offsetX = POLE_STAR_RING_RADIUS_ART_PIXELS * std::sin(faceRadians) * scaleX;
    const double offsetY = -POLE_STAR_RING_RADIUS_ART_PIXELS * std::cos(faceRadians) * scaleY;
    // The same turn as the reticle's quad (reticleQuad): clockwise on screen about the centre.
    const double turn = std::fmod(double(reticle.angle), 360.0) * std::numbers::pi / 180.0;
    const double centreX = reticle.x + reticle.width / 2.0;
    const double centreY = reticle.y + reticle.height / 2.0;
    return {centreX + offsetX * std::cos(turn) - offsetY * std::sin(turn),
            centreY + offsetX * std::sin(turn) + offsetY * std::cos(turn)};
}

}  // namespace kelvane
