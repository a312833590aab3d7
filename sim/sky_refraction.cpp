#include "sky_refraction.h"

#include <algorithm>
#include <cmath>

#include <erfa.h>

namespace kelvane {

namespace {

constexpr double RELATIVE_HUMIDITY = 0.5;
constexpr double WAVELENGTH_MICROMETRES = 0.55;
// ERFA's own guards against a star on the zenith or below the horizon (eraAtioq).
constexpr double SMALLEST_SINE_ZENITH_DISTANCE = 1e-6;
constexpr double SMALLEST_SINE_ALTITUDE = 0.05;

}  // namespace

PictureRefraction::PictureRefraction(double pressureHpa, double temperatureCelsius, double poleAltitudeRadians,
                                     double zenithClockwiseRadians, double pixelsPerRadian)
    : poleSine_(std::sin(poleAltitudeRadians)), poleCosine_(std::cos(poleAltitudeRadians)),
      upX_(std::sin(zenithClockwiseRadians)), upY_(-std::cos(zenithClockwiseRadians)),
      pixelsPerRadian_(pixelsPerRadian)
{
    eraRefco(pressureHpa, temperatureCelsius, RELATIVE_HUMIDITY, WAVELENGTH_MICROMETRES, &refractionA_, &refractionB_);
}

// The direction is taken apart along the pole (p), towards the zenith across the picture (u) and
// sideways (s); the zenith is p sin(altitude) + u cos(altitude). The change of zenith distance is
// eraAtioq's, a Newton step on A tan z + B tan^3 z, applied to the vector the way it applies it.
SkyPoint PictureRefraction::refract(SkyPoint offset) const
{
    const double up = (offset.x * upX_ + offset.y * upY_) / pixelsPerRadian_;
    const double side = (offset.x * -upY_ + offset.y * upX_) / pixelsPerRadian_;
    const double length = std::sqrt(1 + up * up + side * side);
    const double p = 1 / length, u = up / length, s = side / length;

    const double towardsZenith = p * poleSine_ + u * poleCosine_;  // sine of the altitude
    const double acrossP = p - towardsZenith * poleSine_, acrossU = u - towardsZenith * poleCosine_;
    const double horizontal = std::max(std::sqrt(acrossP * acrossP + acrossU * acrossU + s * s),
                                       SMALLEST_SINE_ZENITH_DISTANCE);
    const double altitudeSine = std::max(towardsZenith, SMALLEST_SINE_ALTITUDE);
    const double tangent = horizontal / altitudeSine;
    const double w = refractionB_ * tangent * tangent;
    const double change = (refractionA_ + w) * tangent / (1 + (refractionA_ + 3 * w) / (altitudeSine * altitudeSine));
    const double changeCosine = 1 - change * change / 2;
    const double keep = changeCosine - change * altitudeSine / horizontal;
    const double zenithward = changeCosine * towardsZenith + change * horizontal;

    const double seenP = keep * acrossP + zenithward * poleSine_;
    const double seenU = keep * acrossU + zenithward * poleCosine_;
    const double seenS = keep * s;
    const double seenUp = seenU / seenP * pixelsPerRadian_;
    const double seenSide = seenS / seenP * pixelsPerRadian_;
    return {seenUp * upX_ - seenSide * upY_, seenUp * upY_ + seenSide * upX_};
}

}  // namespace kelvane
