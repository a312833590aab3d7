/*
 * Turns a pole estimate into one line of text, chosen by its status and, for some statuses, by
 * whether it has a pole or the field is still. It keeps no state, so the same estimate gives the
 * same line.
 */
#include "pole_status_line.h"

#include <algorithm>
#include <cstdio>

#include "angles.h"

namespace {

using kelvane::astro::PoleEstimate;
using kelvane::astro::PoleStatus;

// The values go straight to snprintf, so each must fit its place in the pattern, and text must be
// a C string. A line longer than 159 characters is cut.
std::string format(const char* pattern, auto... values)
{
    char line[160];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

}  // namespace

std::string poleStatusLine(const PoleEstimate& estimate)
{
    const double sidereal = kelvane::astro::SIDEREAL_RATE_ARCSEC_PER_SECOND;
    // The worse of the two axes stands for both: 0.3 and 0.5 px are shown as 0.50.
    const double sigmaPx = std::max(estimate.sigmaXPx, estimate.sigmaYPx);
    switch (estimate.status) {
    case PoleStatus::NoStars:
        return "No stars in the picture (clouds? lens covered?)";
    case PoleStatus::TooFewStars:
        return format("Too few stars to follow the turn (%d)", estimate.starsInFrame);
    case PoleStatus::FieldMoved:
        if (!estimate.hasPole)
            return "The field moved (measuring again)";
        // A field that moved after a pole was known is told as measuring, with that pole's error.
        [[fallthrough]];
    case PoleStatus::Measuring:
        if (estimate.hasPole)
            return format("Measuring %.0f s on %d stars (pole +/- %.2f px)", estimate.measuringSeconds,
                          estimate.starsUsed, sigmaPx);
        return format("Measuring %.0f s on %d stars (waiting for the turn)", estimate.measuringSeconds,
                      estimate.starsInFrame);
    case PoleStatus::NotSidereal:
        if (estimate.fieldStill)
            return "The picture does not turn (tracking mount?)";
        return format("The picture turns %.4g\"/s, the sky %.4g\"/s (camera moving? video?)",
                      estimate.rateArcsecPerSecond, sidereal);
    case PoleStatus::Found:
        return format("Pole found +/- %.2f px on %d stars", sigmaPx, estimate.starsUsed);
    case PoleStatus::Lost:
        return "Lost the stars (waiting for them again)";
    case PoleStatus::DetectionFailed:
        return format("Star detection failed (%s)", estimate.detectionError);
    }
    // Reached only by a value outside the cases above; without a default, a compiler can warn of a
    // status left out.
    return "";
}
