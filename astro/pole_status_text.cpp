/*
 * Turns a pole estimate into one line of English: the status picks the sentence, and the
 * estimate's counts, errors and rates fill it in. Nothing is kept between calls.
 */
#include "pole_status_text.h"

#include <cmath>
#include <cstdio>

namespace kelvane::astro {
namespace {

std::string format(const char* pattern, auto... values)
{
    char text[160];
    // Text that does not fit is cut at 159 characters plus the terminator, not overrun.
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

std::string poleStatusLine(const PoleEstimate& estimate, double expectedRateArcsecPerSecond)
{
    switch (estimate.status) {
    case PoleStatus::NoStars:
        return "No stars in the picture (clouds? lens covered?)";
    case PoleStatus::TooFewStars:
        return format("Too few stars (%d) to follow the turn", estimate.starsInFrame);
    case PoleStatus::FieldMoved:
        if (!estimate.hasPole)
            return "The field moved (a knob turned): measuring again";
        // A moved field that still has a pole reads as the Measuring line with its error; the
        // waiting text is not reached from here.
        [[fallthrough]];
    case PoleStatus::Measuring:
        if (!estimate.hasPole)
            return format("Measuring %.0f s: %d stars, waiting for the turn", estimate.measuringSeconds,
                          estimate.starsInFrame);
        // The worse axis stands for both: errors of 0.4 and 1.1 show as 1.1.
        return format("Measuring %.0f s: %d stars, pole +/- %.1f px", estimate.measuringSeconds, estimate.starsUsed,
                      std::max(estimate.sigmaXPx, estimate.sigmaYPx));
    case PoleStatus::NotSidereal:
        // With 15 expected the divide is 1.5: a rate of 1.2 reads as not turning, 2 as the wrong
        // rate.
        if (estimate.rateArcsecPerSecond < 0.1 * expectedRateArcsecPerSecond)
            return "The picture does not turn: a tracking mount, or a still picture?";
        return format("The picture turns at %.4g\"/s, not the sky's %.4g\"/s: a moving camera, or a video?",
                      estimate.rateArcsecPerSecond, expectedRateArcsecPerSecond);
    case PoleStatus::Found:
        return format("Pole found +/- %.1f px, %d stars", std::max(estimate.sigmaXPx, estimate.sigmaYPx),
                      estimate.starsUsed);
    case PoleStatus::Lost:
        return "Lost the stars the pole was found from";
    }
    // A status value outside the cases above gives an empty line.
    return {};
}

}  // namespace kelvane::astro
