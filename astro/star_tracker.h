#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "star_detector.h"

namespace kelvane::astro {

// Follows stars that a full detection found from frame to frame by measuring each one only in a
// small window about where it is expected: a few hundred pixels a star instead of the whole frame,
// so that every camera frame can be measured. Every centroid it gives, right after a detection
// too, comes from the same windowed measure, so that a star's track does not jump when the stars
// are detected afresh. Buffers are sized once; measuring allocates nothing.
class StarTracker {
public:
    StarTracker(int widthPx, int heightPx);

    // The stars followed now, brightest first.
    std::span<const StarCentroid> known() const { return known_; }
    // Measures each known star on this frame about its last place moved as the field moved on the
    // last frame. The stars measured, brightest first; a star not measured is looked for again on
    // the next frames, for a while.
    std::span<const StarCentroid> follow(const uint32_t* frame);
    // Takes a detection's stars as the ones to follow, each measured again on the frame they were
    // found on. The stars measured, brightest first.
    std::span<const StarCentroid> restart(const uint32_t* frame, std::span<const StarCentroid> detected);
    // Takes stars measured elsewhere (by another tracker's restart) as the ones to follow, moved by
    // how far the field slid since the frame they were measured on.
    void adopt(std::span<const StarCentroid> stars, double slidXPx = 0, double slidYPx = 0);
    // How far the field has slid, summed over all follows since the tracker was made.
    double slidXPx() const { return slidXPx_; }
    double slidYPx() const { return slidYPx_; }
    // True when the last follow kept too few of the known stars to go on: the field moved further
    // than a window reaches, or clouds came. A full detection is due.
    bool lost() const { return lost_; }
    void forget();

    // The most stars followed: the brightest of a detection. More would add little to the fit and
    // cost a pass their windows.
    static constexpr int MAX_STARS = 128;

private:
    void prefetchWindows(const uint32_t* frame) const;
    bool measureStar(const uint32_t* frame, double expectedXPx, double expectedYPx, StarCentroid& star);
    void keepDistinct(std::vector<StarCentroid>& stars) const;

    int widthPx_;
    int heightPx_;
    // The stars followed, and for each how many frames in a row it was not measured.
    std::vector<StarCentroid> known_;
    std::vector<int> misses_;
    std::vector<StarCentroid> nextKnown_;
    std::vector<int> nextMisses_;
    std::vector<StarCentroid> measured_;
    std::vector<float> window_;
    std::vector<float> border_;
    std::vector<double> movesX_, movesY_;
    double slideXPx_ = 0;
    double slideYPx_ = 0;
    double slidXPx_ = 0;
    double slidYPx_ = 0;
    bool lost_ = false;
};

}  // namespace kelvane::astro
