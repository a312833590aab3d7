#pragma once

#include <cstdint>
#include <vector>

#include "star_matching.h"

namespace kelvane::astro {

// One sighting of a tracked star: on which point in time of the measurement (an index into its
// times) and where.
struct TrackPoint {
    int32_t frame;
    float xPx;
    float yPx;
};

// One star followed through a measurement: the points the fit of the turn uses (its mean place over
// each short bin of frames) and what following it from frame to frame needs.
struct StarTrack {
    std::vector<TrackPoint> points;
    PointPx last;  // where it was last seen
    int lastFrame = 0;  // the finder's count of frames when it was
    // Where it was on the frame the measurement's turn is measured against, if it was seen there.
    PointPx reference;
    bool hasReference = false;
    double lastSeenSeconds = 0;
    // Larger for a brighter star: its rank among the stars of the frame its track began on.
    double brightness = 0;
    // The bin being gathered: sums over the bin's frames it was seen on.
    double binSumXPx = 0;
    double binSumYPx = 0;
    double binSumSeconds = 0;
    int binFrames = 0;
};

}  // namespace kelvane::astro
