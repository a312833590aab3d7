#pragma once

#include <functional>

#include "frame_solver.h"
#include "plate_solver.h"

namespace kelvane::astro {

// The pole finder's solver: a frame's stars matched to the star index, for a site and the UTC the
// clock gives when the frame is solved (a camera's frames are solved within a moment of being taken).
class IndexFrameSolver : public FrameSolver {
public:
    IndexFrameSolver(int widthPx, int heightPx, const Site& site, std::function<UtcTime()> utcNow = currentUtc,
                     const Air& air = {}, const std::string& indexFolder = DEFAULT_STAR_INDEX_FOLDER);
    SolvedSky solve(std::span<const StarCentroid> stars) override;

private:
    int widthPx_;
    int heightPx_;
    Site site_;
    std::function<UtcTime()> utcNow_;
    Air air_;
    PlateSolver solver_;
};

}  // namespace kelvane::astro
