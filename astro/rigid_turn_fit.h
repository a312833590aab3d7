#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "star_track.h"

namespace kelvane::astro {


struct RigidTurnGuess {
    double poleXPx = 0;
    double poleYPx = 0;
    // Signed as in rigidTurnRadians: positive turns clockwise on the picture.
    double rateRadiansPerSecond = 0;
};

struct RigidTurnFit {
    bool valid = false;
    double poleXPx = 0;
    double poleYPx = 0;
    double sigmaXPx = 0;
    double sigmaYPx = 0;
    double rateRadiansPerSecond = 0;
    double rateSigmaRadiansPerSecond = 0;
    int tracksUsed = 0;
    // Per track: true where its points do not follow the common turn (a hot pixel, a lamp, a
    // mismatched star), so it was left out of the fit.
    std::vector<uint8_t> rejected;
};

// The centre and rate of the one rigid turn that carries every track: each star is
// pole + R(rate * t) * offset, its offset its own. A weighted least-squares fit (Gauss-Newton, the
// stars' offsets eliminated per track), each track weighted by its own scatter about the fit; tracks
// whose misfit grows steadily with time (things that stand still or move on their own) are left out.
// The standard errors are the fit's own covariance. Tracks with fewer than minPointsPerTrack points
// are not used.
// With fitRate false the guess's rate is taken as known: only the pole is fitted, which for a
// small turn is far sharper (the rate and the pole's distance from the stars trade off otherwise).
// With groupCount > 0 the tracks whose index leaves leftOutGroup when divided by groupCount are
// not used: a jackknife over the stars.
RigidTurnFit fitRigidTurn(std::span<const double> frameTimesSeconds, std::span<const StarTrack> tracks,
                          RigidTurnGuess guess, int minPointsPerTrack, bool fitRate = true, int groupCount = 0,
                          int leftOutGroup = -1);

}  // namespace kelvane::astro
