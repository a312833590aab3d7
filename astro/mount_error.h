#pragma once

#include "star_matching.h"

namespace kelvane::astro {

// The mount counts as aligned when its axis is this close to the true pole, or closer than the
// measurement can tell.
inline constexpr double ALIGNED_ARCMIN = 1.0;

// What the picture tells about the mount: where its axis points and where the pole is, with the
// directions of the zenith and the east on the picture (degrees clockwise from straight up).
struct MountPlaces {
    PointPx truePole;
    PointPx refractedPole;
    PointPx axis;
    double scaleArcsecPerPx = 0;
    double zenithDegrees = 0;
    double eastDegrees = 90;
    double axisSigmaPx = 0;
    double poleSigmaPx = 0;
};

// How far the mount's axis must move to point at the true pole, as angles on the sky.
struct MountError {
    double altitudeArcmin = 0;  // positive: the axis must go up
    double azimuthArcmin = 0;   // positive: the axis must go east
    double totalArcmin = 0;
    double sigmaArcmin = 0;  // of the total
    bool aligned = false;
    // By how much the air lifts the pole the stars turn about above the true one.
    double refractionLiftArcmin = 0;
    // The two moves on the picture, in pixels from the axis: where the pole lies along the zenith's
    // and along the east's direction.
    PointPx altitudeMovePx;
    PointPx azimuthMovePx;
};

// The true pole's offset from the axis split along the zenith's and the east's directions (which
// need not be square to each other on a bent or sheared picture).
MountError mountError(const MountPlaces& places);

// The east's direction from the zenith's: a quarter turn clockwise on a picture of the northern sky
// (facing north with the zenith up, east is on the right), anticlockwise facing south, each
// reversed by a mirror.
double eastDegreesFromZenith(double zenithDegrees, bool northern, bool mirrored);

// How far the air lifts the pole above its true place, seen from a site at that latitude in the
// usual air: for a picture with no solve, where the full ICRS-to-observed chain has no frame to
// work in.
double poleRefractionArcmin(double latitudeDegrees);

// The panel's and the probe's words, in fixed arrays so that the frame loop writes them without
// allocating.
struct MountErrorLines {
    char altitude[48] = {};    // "Altitude: raise 12.3′" or "lower"
    char azimuth[48] = {};     // "Azimuth: 4.1′ east" or "west"
    char total[48] = {};       // "Total: 12.9′ ± 0.2′", or "Aligned: 0.6′ ± 0.2′"
    char refraction[48] = {};  // "Refraction: 0.9′"
};
void describeMountError(const MountError& error, MountErrorLines& lines);

}  // namespace kelvane::astro
