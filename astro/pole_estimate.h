#pragma once

#include "frame_solver.h"

namespace kelvane::astro {

enum class PoleStatus {
    NoStars,          // the frame shows no stars at all (clouds, a covered lens, a video)
    TooFewStars,      // some, but too few to follow the turn
    Measuring,        // following the turn; a pole with its standard errors once the fit holds
    FieldMoved,       // the whole field slid (a knob turned) while measuring: measuring starts again
    NotSidereal,      // the field turns far from the sidereal rate, or not at all: no pole
    Found,            // the pole is known and followed as the field slides
    Lost,             // the pole was found, but this frame's stars no longer match it
    DetectionFailed,  // the star detection itself failed on the frame: detectionError says why
};

// A field that turns at less than this share of the sky's rate does not turn at all (a tracking
// mount, a still picture), rather than turning at a wrong rate (a moving camera, a video).
inline constexpr double STILL_FIELD_RATE_SHARE = 0.1;

struct PoleEstimate {
    PoleStatus status = PoleStatus::NoStars;
    bool hasPole = false;
    double poleXPx = 0;
    double poleYPx = 0;
    double sigmaXPx = 0;
    double sigmaYPx = 0;
    // Stars in the fit while measuring; stars matched on this frame once found.
    int starsUsed = 0;
    int starsInFrame = 0;
    bool hasRate = false;
    // How fast the field turns, in arcseconds per second of the frames' clock, whichever way.
    double rateArcsecPerSecond = 0;
    // With NotSidereal: the field does not turn at all (see STILL_FIELD_RATE_SHARE).
    bool fieldStill = false;
    // Which way, as the picture shows it (y down): the northern sky turns anticlockwise on a picture
    // that is not mirrored.
    bool turnsClockwise = false;
    // Of the measurement now running (since the start or since the field last moved).
    double measuringSeconds = 0;
    // With DetectionFailed: the detector's own words. A fixed array, so that copying an estimate
    // from frame to frame allocates nothing.
    char detectionError[96] = {};
    // The last solve of the sky, its places moved with the field since; solved is false before one,
    // or when none could be made (its reason says why).
    SolvedSky sky;
    // With the pole placed by a solve, the turn is still measured from the frames alone, as a check:
    // once the sky has turned enough, the centre of the stars' turn, its standard error, and how far
    // it lies from the solve's refracted pole, which is what the stars turn about.
    bool turnChecked = false;
    PointPx turnPole;
    double turnSigmaPx = 0;
    double turnOffsetPx = 0;
};

struct PoleFinderOptions {
    // The pole counts as found, and is followed from then on, once both standard errors are at most
    // this; at 0 it never counts as found and measuring goes on.
    double foundSigmaPx = 0.5;
    // The measured rate must lie within this factor of the sidereal one, on the frames' own clock.
    double rateTolerance = 1.25;
    int minStars = 5;
    // How far the pole may lie from the stars' centroid for a slide of the field to be told from
    // the turn (a pole further off cannot be measured to a pixel anyway).
    double maxPoleDistancePx = 1500;
    double fitIntervalSeconds = 0.5;
    double minMeasuringSeconds = 2.0;
    // A measurement stops adding points to its fit beyond this many one-second bins (over an hour),
    // which bounds its memory and the fit's time.
    int maxBinsPerMeasurement = 4000;
};

}  // namespace kelvane::astro
