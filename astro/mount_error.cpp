/*
 * Turns pixel places of the mount's axis and the pole into the moves that bring one onto the
 * other. The offset from axis to pole is split along the zenith and east directions, scaled to
 * arcminutes and then put into words. The helpers beside it give the east direction and the
 * refraction from the site's side alone.
 */
#include "mount_error.h"

#include <cmath>
#include <cstdio>

#include <erfa.h>

#include "angles.h"

namespace kelvane::astro {

namespace {

PointPx unitTowards(double degreesClockwiseFromUp)
{
    // Picture y grows downwards, so 0 degrees gives (0, -1) and 90 degrees gives (1, 0).
    const double radians = degreesClockwiseFromUp / DEGREES_PER_RADIAN;
    return {std::sin(radians), -std::cos(radians)};
}

}  // namespace

MountError mountError(const MountPlaces& places)
{
    const double arcminPerPx = places.scaleArcsecPerPx / 60;
    const PointPx up = unitTowards(places.zenithDegrees);
    const PointPx east = unitTowards(places.eastDegrees);
    const double dx = places.truePole.xPx - places.axis.xPx;
    const double dy = places.truePole.yPx - places.axis.yPx;
    // offset = a * up + b * east, solved by Cramer's rule.
    const double determinant = up.xPx * east.yPx - up.yPx * east.xPx;
    MountError error;
    // The determinant is the sine of the angle between the two directions. When they are nearly
    // parallel the split has no meaning: both parts stay zero, while the total below still holds.
    if (std::abs(determinant) > 1e-6) {
        // With up (0, -1), east (1, 0) and the pole 30 px right of and 40 px above the axis, dx =
        // 30, dy = -40 and the determinant is 1, so a = 40 and b = 30.
        const double a = (dx * east.yPx - dy * east.xPx) / determinant;
        const double b = (up.xPx * dy - up.yPx * dx) / determinant;
        error.altitudeArcmin = a * arcminPerPx;
        error.azimuthArcmin = b * arcminPerPx;
        error.altitudeMovePx = {a * up.xPx, a * up.yPx};
        error.azimuthMovePx = {b * east.xPx, b * east.yPx};
    }
    // Taken from the whole offset, not from the two parts, which add up as squares only when the
    // directions are square to each other.
    error.totalArcmin = std::hypot(dx, dy) * arcminPerPx;
    error.sigmaArcmin = std::hypot(places.axisSigmaPx, places.poleSigmaPx) * arcminPerPx;
    error.aligned = error.totalArcmin <= ALIGNED_ARCMIN || error.totalArcmin <= error.sigmaArcmin;
    error.refractionLiftArcmin = std::hypot(places.refractedPole.xPx - places.truePole.xPx,
                                            places.refractedPole.yPx - places.truePole.yPx) *
                                 arcminPerPx;
    return error;
}

double eastDegreesFromZenith(double zenithDegrees, bool northern, bool mirrored)
{
    // With the zenith at 0, a plain northern picture has east at 90; a mirrored one gets -90,
    // which wraps to 270.
    const double quarter = (northern ? 90.0 : -90.0) * (mirrored ? -1.0 : 1.0);
    return wrapPositive(zenithDegrees + quarter, 360.0);
}

// ERFA's own model of the air, as every place of the picture is made with: A tan z + B tan³ z, z the
// zenith distance, for 1010 hPa, 10 °C, humidity 0.5 and 0.55 µm.
double poleRefractionArcmin(double latitudeDegrees)
{
    double a = 0, b = 0;
    eraRefco(1010.0, 10.0, 0.5, 0.55, &a, &b);
    // The pole stands as high as the latitude, so at 50 degrees north or south its zenith distance
    // is 40 degrees.
    const double tangent = std::tan((90.0 - std::abs(latitudeDegrees)) / DEGREES_PER_RADIAN);
    return (a * tangent + b * tangent * tangent * tangent) * ARCMIN_PER_RADIAN;
}

void describeMountError(const MountError& error, MountErrorLines& lines)
{
    std::snprintf(lines.altitude, sizeof lines.altitude,
                  error.altitudeArcmin >= 0 ? "Altitude: raise %.1f\u2032" : "Altitude: lower %.1f\u2032",
                  std::abs(error.altitudeArcmin));
    std::snprintf(lines.azimuth, sizeof lines.azimuth,
                  error.azimuthArcmin >= 0 ? "Azimuth: %.1f\u2032 east" : "Azimuth: %.1f\u2032 west",
                  std::abs(error.azimuthArcmin));
    std::snprintf(lines.total, sizeof lines.total,
                  error.aligned ? "Aligned: %.1f\u2032 \u00b1 %.1f\u2032" : "Total: %.1f\u2032 \u00b1 %.1f\u2032",
                  error.totalArcmin, error.sigmaArcmin);
    std::snprintf(lines.refraction, sizeof lines.refraction, "Refraction: %.1f\u2032", error.refractionLiftArcmin);
}

}  // namespace kelvane::astro
