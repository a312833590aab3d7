#pragma once

#include <array>
#include <span>
#include <vector>

#include "pole_estimate.h"
#include "rigid_turn_fit.h"
#include "star_matching.h"
#include "star_track.h"

namespace kelvane::astro {

// Follows the pole once found, as the field slides (a knob turned to bring the pole to the
// reticle): the stars of a reference frame are turned on at the found rate to each frame's time
// and the field's shift from them moves the pole with it.
class PoleGuidance {
public:
    explicit PoleGuidance(const PoleFinderOptions& options);

    bool active() const { return active_; }
    void stop() { active_ = false; }
    // Takes the fitted turn and the stars its tracks saw on the frame in hand (frame) as the
    // reference, leaving out what stands still. False when too few are left to follow.
    bool start(double timeSeconds, const RigidTurnFit& turn, std::span<const StarTrack> tracks, int frame,
               int minPointsPerTrack);
    // Takes a pole known from elsewhere (a solve of the sky), the sky's rate and sense, and the
    // frame's stars (brightest first) as the reference. False when too few to follow.
    bool startAt(double timeSeconds, PointPx pole, double rateRadiansPerSecond, double sigmaPx,
                 std::span<const PointPx> stars);
    // The pole on this frame, from its stars (brightest first) into estimate: Found, or Lost when
    // they do not match the reference. shakePx: how far the whole field moves from frame to frame
    // without sliding, so that the reference is renewed only while the field holds still.
    void follow(double timeSeconds, std::span<const PointPx> stars, double shakePx, PoleEstimate& estimate);

private:
    void renewReference(double timeSeconds, std::span<const PointPx> stars);
    // The pole of the last fraction of a second: the air moves a whole frame's stars by a fraction
    // of a pixel from one frame to the next, but not the pole. A slide starts it afresh.
    PointPx steadyPole(double timeSeconds, double shakePx);
    PointPx meanOfRecent() const;

    struct PoleAt {
        double timeSeconds;
        PointPx pole;
    };
    static constexpr size_t MOST_RECENT_POLES = 32;
    std::array<PoleAt, MOST_RECENT_POLES> recentPoles_{};
    size_t firstRecent_ = 0;
    size_t recentCount_ = 0;

    const PoleFinderOptions& options_;
    ShiftVote shiftVote_;
    bool active_ = false;
    double rateRadiansPerSecond_ = 0;
    double sigmaXPx_ = 0;
    double sigmaYPx_ = 0;
    double referenceTime_ = 0;
    PointPx referencePole_;
    PointPx pole_;
    std::vector<PointPx> referenceStars_;
    std::vector<PointPx> standingStill_;  // hot pixels and lamps seen while measuring
    std::vector<PointPx> predicted_;
    std::vector<StarPair> pairs_;
    std::vector<double> shiftsX_, shiftsY_, scratch_;
};

}  // namespace kelvane::astro
