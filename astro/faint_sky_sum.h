#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_mean.h"

namespace kelvane::astro {

// Whether a sky is too faint for single frames, and the sums that stand in for them then. A webcam
// at night may show the pole star and a few more; the stars barely move in a fraction of a second,
// so the mean of a few consecutive frames shows the fainter ones above the noise, which falls with
// the root of their number. Deciding needs no frame of its own: the star detections the caller
// makes anyway say how many stars each frame (or sum) holds.
class FaintSkySum {
public:
    // Frames in each sum: the noise falls to about a third, and at 30 frames a second a sum still
    // comes about four times a second.
    static constexpr int FRAMES = 8;
    // A detection on a single frame that finds fewer stars than this (and at least one: none at all
    // is a covered lens, a cloud or a video, not a faint sky) starts the sums. The plate solve
    // needs eight and following the turn loses a few to the edges.
    static constexpr int FEWEST_STARS = 12;
    // A sum whose detection finds this many goes back to single frames (the sky cleared). Well
    // above what summing gains over FEWEST_STARS, so that a sky at the edge does not switch at
    // every detection.
    static constexpr int CLEAR_SKY_STARS = 72;

    explicit FaintSkySum(size_t frameWords);

    // What a detection found on the frame last given for analysis. True when this switches between
    // single frames and sums: the caller's star schedule then starts afresh.
    bool detected(size_t stars);
    bool summing() const { return summing_; }
    // 1 while single frames are analysed.
    int framesSummed() const { return summing_ ? FRAMES : 1; }

    // The frame to analyse: frame itself while single frames do. While summing, null until FRAMES
    // frames have come, then their mean (valid until the next call), taken at their mean time.
    const uint32_t* add(const uint32_t* frame, double timeSeconds, double& analysedSeconds);
    // Single frames again, as at the start.
    void reset();

private:
    bool summing_ = false;
    FrameMean sum_;
    double timeSumSeconds_ = 0;
    std::vector<uint32_t> mean_;
};

}  // namespace kelvane::astro
