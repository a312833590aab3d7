/*
 * Puts a pole estimate into words: the status picks the case, and each outcome fills both the
 * headline and the detail, so no text from an earlier call is left beside new text. A pole from a
 * solved sky is described by the solve and by how well the measured turn agrees with it; one
 * without a solve, by its error in pixels. Text too long for its buffer is cut, not overrun.
 */
#include "pole_status_text.h"

#include <algorithm>
#include <cstdio>

namespace kelvane {

using astro::PoleEstimate;
using astro::PoleStatus;

namespace {

// The turn's centre agrees with the solve within this many of its standard errors and this much
// besides (the solve's own error, the frames' shimmer).
constexpr double TURN_AGREES_SIGMAS = 3;
// Keeps a very small standard error from turning a tiny offset into a disagreement. With a
// standard error of 0.5 px the limit is 3 * 0.5 + 1 = 2.5 px: an offset of 2 px agrees, one of 4
// px does not.
constexpr double TURN_AGREES_PX = 1;

}  // namespace

void describePole(const PoleEstimate& estimate, double expectedRateArcsecPerSecond, PoleStatusLines& lines)
{
    auto say = [&](const char* headline, const char* detail) {
        std::snprintf(lines.headline, sizeof lines.headline, "%s", headline);
        std::snprintf(lines.detail, sizeof lines.detail, "%s", detail);
    };
    // The worse of the two axes stands for both: 0.3 and 0.5 px read as "+/- 0.50 px".
    const double sigmaPx = std::max(estimate.sigmaXPx, estimate.sigmaYPx);
    switch (estimate.status) {
    case PoleStatus::NoStars:
        say("No stars in the picture", "Clouds? Lens covered?");
        return;
    case PoleStatus::TooFewStars:
        std::snprintf(lines.headline, sizeof lines.headline, "Too few stars (%d)", estimate.starsInFrame);
        std::snprintf(lines.detail, sizeof lines.detail, "Too few to follow the turn");
        return;
    case PoleStatus::FieldMoved:
        // With a pole still held, the move is not announced: the lines below show the measuring
        // and the pole's error instead.
        if (!estimate.hasPole) {
            say("The field moved", "Measuring again");
            return;
        }
        [[fallthrough]];
    case PoleStatus::Measuring:
        // Once there is a pole the count is of the stars used for it; before that, of those seen
        // in the frame.
        std::snprintf(lines.headline, sizeof lines.headline, "Measuring %.0f s, %d stars", estimate.measuringSeconds,
                      estimate.hasPole ? estimate.starsUsed : estimate.starsInFrame);
        if (estimate.hasPole)
            std::snprintf(lines.detail, sizeof lines.detail, "Pole +/- %.2f px", sigmaPx);
        else
            std::snprintf(lines.detail, sizeof lines.detail, "Waiting for the turn");
        return;
    case PoleStatus::NotSidereal:
        // Tested before the rates are written, so a still picture gets its own words and not a
        // comparison of rates.
        if (estimate.fieldStill) {
            say("The picture does not turn", "Tracking mount? No pole");
            return;
        }
        // Four significant digits, so an expected 15.041 shows as 15.04.
        std::snprintf(lines.headline, sizeof lines.headline, "Turns %.4g\"/s, sky %.4g\"/s", estimate.rateArcsecPerSecond,
                      expectedRateArcsecPerSecond);
        std::snprintf(lines.detail, sizeof lines.detail, "Camera moving? Video? No pole");
        return;
    case PoleStatus::Found:
        // The solve goes first: its star count and scale take the headline, and the pole's pixel
        // error is not shown.
        if (estimate.sky.solved) {
            std::snprintf(lines.headline, sizeof lines.headline, "Solved: %d stars, %.1f\"/px", estimate.sky.starsMatched,
                          estimate.sky.scaleArcsecPerPx);
            // The turn measured alone, once it holds, should centre on the solve's refracted pole:
            // a clear miss means the field moves in a way the solve does not (a creeping mount).
            if (!estimate.turnChecked)
                std::snprintf(lines.detail, sizeof lines.detail, "Following it on %d stars", estimate.starsUsed);
            else if (estimate.turnOffsetPx <= TURN_AGREES_SIGMAS * estimate.turnSigmaPx + TURN_AGREES_PX)
                std::snprintf(lines.detail, sizeof lines.detail, "On %d stars; the turn agrees", estimate.starsUsed);
            else
                std::snprintf(lines.detail, sizeof lines.detail,
                              "The turn centres %.0f px off the solve: mount creeping?", estimate.turnOffsetPx);
            return;
        }
        std::snprintf(lines.headline, sizeof lines.headline, "Pole found +/- %.2f px", sigmaPx);
        std::snprintf(lines.detail, sizeof lines.detail, "Following it on %d stars", estimate.starsUsed);
        return;
    case PoleStatus::Lost:
        say("Lost the stars", "Waiting for them again");
        return;
    case PoleStatus::DetectionFailed:
        // The detector's own words, as far as the line holds them.
        std::snprintf(lines.headline, sizeof lines.headline, "Star detection failed");
        // The precision is 63 for this 64-byte line: it leaves room for the ending null and stops
        // reading the detector's text there.
        std::snprintf(lines.detail, sizeof lines.detail, "%.*s", int(sizeof lines.detail) - 1, estimate.detectionError);
        return;
    }
    // Reached only by a status that none of the cases names; both lines are then blanked.
    say("", "");
}

}  // namespace kelvane
