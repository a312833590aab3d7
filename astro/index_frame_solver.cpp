/*
 * Passes a frame's stars to the plate solver with the picture size, site, air and the time read at
 * the call, and copies the answer into a plain SolvedSky. A failed solve fills only the reason and
 * leaves solved false.
 */
#include "index_frame_solver.h"

#include <algorithm>
#include <cstring>

namespace kelvane::astro {

IndexFrameSolver::IndexFrameSolver(int widthPx, int heightPx, const Site& site, std::function<UtcTime()> utcNow,
                                   const Air& air, const std::string& indexFolder)
    : widthPx_(widthPx), heightPx_(heightPx), site_(site), utcNow_(std::move(utcNow)), air_(air),
      solver_(indexFolder)
{
}

SolvedSky IndexFrameSolver::solve(std::span<const StarCentroid> stars)
{
    SolvedSky sky;
    const PlateSolveResult result = solver_.solve(stars, widthPx_, heightPx_, utcNow_(), site_, air_);
    if (!result.solution) {
        // Cut to 95 bytes, so that the closing zero written below still fits in the 96.
        const size_t length = std::min(result.reason.size(), sizeof sky.reason - 1);
        std::memcpy(sky.reason, result.reason.data(), length);
        sky.reason[length] = 0;
        return sky;
    }
    const PlateSolution& solved = *result.solution;
    sky.solved = true;
    sky.truePole = solved.truePole;
    sky.refractedPole = solved.refractedPole;
    sky.poleStar = solved.poleStar;
    sky.scaleArcsecPerPx = solved.scaleArcsecPerPx;
    sky.zenithDegrees = solved.zenithDegrees;
    sky.eastDegrees = solved.eastDegrees;
    sky.mirrored = solved.mirrored;
    // The hemisphere comes from the site, not from the solved stars.
    sky.northern = isNorthern(site_);
    sky.starsMatched = solved.starsMatched;
    sky.residualPx = solved.residualPx;
    sky.solveMs = solved.solveMs;
    return sky;
}

}  // namespace kelvane::astro
