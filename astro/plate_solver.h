#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "observed_places.h"
#include "site.h"
#include "star_detector.h"
#include "star_matching.h"
#include "utc_time.h"

namespace kelvane::astro {

// Where the star indexes of Debian's package are, and what to install when there are none.
inline constexpr const char* DEFAULT_STAR_INDEX_FOLDER = "/usr/share/astrometry";
inline constexpr const char* STAR_INDEX_PACKAGE = "astrometry-data-tycho2-10-19";

// What a picture of the polar sky shows, from its stars matched to their catalogue places. Places
// are picture pixels (the centre of the top-left pixel is (0, 0), y down); directions are degrees
// clockwise from straight up.
struct PlateSolution {
    double centreRaDegrees = 0;  // ICRS, at the picture's centre
    double centreDecDegrees = 0;
    double scaleArcsecPerPx = 0;
    double rotationDegrees = 0;  // towards ICRS north at the picture's centre
    bool mirrored = false;       // the picture shows the sky mirrored
    // Where the mount's axis must point: the physical pole, its light not bent.
    PointPx truePole;
    // The centre the stars are seen to turn about with the mount standing still: the pole, lifted by
    // the air as every star is.
    PointPx refractedPole;
    bool poleOnPicture = false;  // the true pole
    double zenithDegrees = 0;    // from the true pole towards the zenith
    double eastDegrees = 0;      // from the true pole towards the east, on the sky
    PointPx poleStar;
    int starsMatched = 0;
    double residualPx = 0;  // RMS, over the matched stars
    double solveMs = 0;
    bool hinted = false;  // found where the last solve said to look, not by a blind search
};

struct PlateSolveResult {
    std::optional<PlateSolution> solution;
    std::string reason;  // one line, when there is no solution
};

// Matches a frame's stars to the star index. The index is loaded once, when the solver is made, and
// kept; each solve after a good one is hinted by it (where, what scale, which parity), and is made
// blind again over the pole's whole neighbourhood when the hint does not hold.
class PlateSolver {
public:
    explicit PlateSolver(const std::string& indexFolder = DEFAULT_STAR_INDEX_FOLDER);
    ~PlateSolver();
    PlateSolver(const PlateSolver&) = delete;
    PlateSolver& operator=(const PlateSolver&) = delete;

    // Empty when an index was loaded, else why not (with the package to install).
    const std::string& indexError() const;

    // stars: as the detector gives them, any order. The site's hemisphere picks the pole looked for.
    PlateSolveResult solve(std::span<const StarCentroid> stars, int widthPx, int heightPx, UtcTime time,
                           const Site& site, const Air& air = {});
    // The next solve is blind again.
    void forgetHint();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane::astro
