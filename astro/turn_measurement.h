#pragma once

#include <span>
#include <vector>

#include "pole_estimate.h"
#include "rigid_turn_fit.h"
#include "star_matching.h"
#include "star_track.h"

namespace kelvane::astro {

// How a frame's stars fitted the measurement running.
enum class FrameFit {
    Added,      // the same field, turned a little: added to the tracks
    OtherField, // too few stars pair with the tracks: the field jumped, or these are other stars
    Slid,       // the field slid beyond the turn and its measured scatter
};

// The measurement of the turn: each star followed in its own track from frame to frame, the tracks
// gathered in short bins, and the rigid turn that carries them all fitted now and then, its pole
// the celestial pole. Knows nothing of what happens once the pole is found.
class TurnMeasurement {
public:
    explicit TurnMeasurement(const PoleFinderOptions& options);

    bool running() const { return running_; }
    void stop() { running_ = false; }
    // Begins afresh with the frame's stars (brightest first) as the first point of every track.
    void start(double timeSeconds, std::span<const PointPx> stars, int frame, bool fieldMoved);
    // Pairs the frame's stars with the tracks and adds them when the field did not slide.
    FrameFit add(double timeSeconds, std::span<const PointPx> stars, int frame);
    // Whether a fit is due after the frame just added.
    bool fitDue() const;
    // Fits all that was gathered; the estimate says what it gave.
    void fit(std::span<const PointPx> stars);
    // The estimate of the fit, its time of measuring brought up to the last frame.
    const PoleEstimate& estimate();
    // True once the pole is known to foundSigmaPx: time to follow it rather than measure on.
    bool poleFound() const;

    const RigidTurnFit& turn() const { return fit_; }
    std::span<const StarTrack> tracks() const { return tracks_; }
    double lastFrameSeconds() const { return lastFrameTime_; }
    // The shared move of the field from one frame to the next that is no slide (a shaking mount,
    // the air): a robust standard deviation per axis of the recent frames' moves, pixels.
    double shakePx() const { return shakePx_; }
    void forgetShake();

    // Tracks of fewer points take no part in the fit: too short a stretch of a circle to place its
    // centre, and too few points to measure their own scatter for their weight.
    static constexpr int MIN_POINTS_PER_TRACK = 10;

private:
    void collectActiveTracks(double timeSeconds, int frame);
    bool fieldSlid(std::span<const PointPx> stars, std::span<const StarPair> pairs, double turnRadians,
                   double elapsedSeconds, double timingDoubtSeconds);
    void rememberMove(double moveXPx, double moveYPx);
    bool earlyMoveWasSlide() const;
    bool standsStill(int track) const;
    double turnSinceReference(std::span<const PointPx> stars, double frameTurnRadians, bool& referenceLost);
    void takeReference(int frame);
    void addToTracks(double timeSeconds, std::span<const PointPx> stars, int frame, std::span<const StarPair> pairs);
    void closeBin(double timeSeconds);
    bool turnKnown() const;
    bool rateFromTurns(double& rateRadiansPerSecond, double& sigma) const;
    void widenByJackknife(double rateRadiansPerSecond);
    double expectedRateRadiansPerSecond() const;
    bool nearExpected(double rateRadiansPerSecond) const;
    bool surelyOff(double rateRadiansPerSecond, double sigma) const;
    void sayNotSidereal(double rateRadiansPerSecond);
    RigidTurnGuess firstGuess(std::span<const PointPx> stars, double rateRadiansPerSecond) const;
    void publishFit();

    const PoleFinderOptions& options_;
    ShiftVote shiftVote_;

    bool running_ = false;
    double startSeconds_ = 0;
    double lastFrameTime_ = 0;
    double lastFrameTimingDoubtSeconds_ = 0;
    bool fieldMoved_ = false;
    // Each bin's mean time and mean turn since the start, and the tracks.
    std::vector<double> binTimes_;
    std::vector<double> binTurns_;
    std::vector<StarTrack> tracks_;
    double turnSinceStart_ = 0;
    // The turn since the start at the reference frame, and how many tracks were seen on it.
    double referenceTurn_ = 0;
    int referenceStars_ = 0;
    double binStart_ = 0;
    int binFrames_ = 0;
    double binTimeSum_ = 0;
    double binTurnSum_ = 0;

    // Of the frame in hand.
    std::vector<PointPx> activePoints_;
    std::vector<int> activeTracks_;
    std::vector<StarPair> pairs_;
    std::vector<StarPair> recentPairs_;
    std::vector<PointPx> referencePoints_;
    std::vector<StarPair> referencePairs_;
    std::vector<char> paired_;
    std::vector<double> shiftsX_, shiftsY_;
    // How far a star moves on its own between two frames beyond the field's move, per axis, pixels:
    // a running mean over the recent frames.
    double pairScatterPx_ = 0;
    int scatterFrames_ = 0;

    // The recent frames' moves beyond the turn, a ring.
    std::vector<double> movesXPx_, movesYPx_, scratch_;
    size_t nextMove_ = 0;
    double shakePx_ = 0;

    double lastFitTime_ = 0;
    int framesSinceFit_ = 0;
    bool hasFit_ = false;
    RigidTurnFit fit_;
    PoleEstimate fitEstimate_;
};

}  // namespace kelvane::astro
