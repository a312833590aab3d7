#pragma once

#include <span>

#include "star_detector.h"
#include "star_matching.h"

namespace kelvane::astro {

// What a solve of the sky told about a frame, in the frame's pixels; plain values, so that an
// estimate carrying it is copied without allocating.
struct SolvedSky {
    bool solved = false;
    PointPx truePole;
    PointPx refractedPole;
    PointPx poleStar;
    double scaleArcsecPerPx = 0;
    double zenithDegrees = 0;  // clockwise from up, from the true pole
    double eastDegrees = 0;
    bool mirrored = false;
    bool northern = true;
    int starsMatched = 0;
    double residualPx = 0;
    double solveMs = 0;
    // On the frames' own clock: when the solved picture was taken (the last of the frames averaged).
    double solvedAtSeconds = 0;
    // When not solved: why, in a few words.
    char reason[96] = {};
};

// Knows the sky from a frame's stars. The pole finder's worker asks one every few seconds, on its
// own thread; the programs give it one that matches the stars to the star index.
class FrameSolver {
public:
    virtual ~FrameSolver() = default;
    virtual SolvedSky solve(std::span<const StarCentroid> stars) = 0;
};

}  // namespace kelvane::astro
