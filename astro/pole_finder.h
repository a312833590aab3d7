#pragma once

#include <span>
#include <vector>

#include "rigid_turn_fit.h"
#include "star_detector.h"
#include "star_matching.h"

namespace kelvane::astro {

enum class PoleStatus {
    NoStars,      // the frame shows no stars at all (clouds, a covered lens, a video)
    TooFewStars,  // some, but too few to follow the turn
    Measuring,    // following the turn; a pole with its standard errors once the fit holds
    FieldMoved,   // the whole field slid (a knob turned) while measuring: measuring starts again
    NotSidereal,  // the field turns far from the sidereal rate, or not at all: no pole
    Found,        // the pole is known and followed as the field slides
    Lost,         // the pole was found, but this frame's stars no longer match it
};

struct PoleEstimate {
    PoleStatus status = PoleStatus::NoStars;
    bool hasPole = false;
    double poleXPx = 0;
    double poleYPx = 0;
    double sigmaXPx = 0;
    double sigmaYPx = 0;
    // Stars in the fit while measuring; stars matched on this frame once found.
    int starsUsed = 0;
    int starsInFrame = 0;
    bool hasRate = false;
    // How fast the field turns, in arcseconds per second of the frames' clock, whichever way.
    double rateArcsecPerSecond = 0;
    // Which way, as the picture shows it (y down): the northern sky turns anticlockwise on a picture
    // that is not mirrored.
    bool turnsClockwise = false;
    // Of the measurement now running (since the start or since the field last moved).
    double measuringSeconds = 0;
};

struct PoleFinderOptions {
    // The sky is expected to turn this many times faster than the real sky (a simulated sky's speed).
    double rateMultiplier = 1.0;
    // The pole counts as found, and is followed from then on, once both standard errors are at most
    // this; at 0 it never counts as found and measuring goes on.
    double foundSigmaPx = 0.5;
    // The measured rate must lie within this factor of the expected one.
    double rateTolerance = 1.25;
    int minStars = 5;
    // How far the pole may lie from the stars' centroid for a slide of the field to be told from
    // the turn (a pole further off cannot be measured to a pixel anyway).
    double maxPoleDistancePx = 1500;
    double fitIntervalSeconds = 0.5;
    double minMeasuringSeconds = 2.0;
    // A measurement stops adding points to its fit beyond this many 0.2-second bins (over 13 minutes),
    // which bounds its memory and the fit's time.
    int maxBinsPerMeasurement = 4000;
};

// Finds the celestial pole on the picture from the way the stars turn, then follows it while the
// field slides. A pure step function of the frames' stars and times: the programs feed it from a
// worker thread, kelvane-probe from the command line.
class PoleFinder {
public:
    explicit PoleFinder(const PoleFinderOptions& options = {});

    // timeSeconds: when the frame was taken, on any steady clock; stars: the frame's stars.
    const PoleEstimate& addFrame(double timeSeconds, std::span<const StarCentroid> stars);
    // Fits all that the measurement has gathered now, rather than at the next fit interval.
    const PoleEstimate& refit();
    const PoleEstimate& estimate() const { return estimate_; }
    void reset();

private:
    void measure(double timeSeconds);
    void startMeasurement(double timeSeconds);
    bool fieldSlid(std::span<const StarPair> pairs, double turnRadians, double elapsedSeconds,
                   double timingDoubtSeconds) const;
    void addToTracks(double timeSeconds, std::span<const StarPair> pairs, double turnRadians);
    void closeBin(double timeSeconds);
    void fit();
    bool rateFromTurns(double& rateRadiansPerSecond, double& sigma) const;
    void widenByJackknife(double rateRadiansPerSecond);
    void startGuiding(double timeSeconds);
    void guide(double timeSeconds);
    void renewReference(double timeSeconds);
    void collectActiveTracks(double timeSeconds);
    void sayNoPole(PoleStatus status);
    void publishMeasuring(double timeSeconds);
    double expectedRateRadiansPerSecond() const;

    PoleFinderOptions options_;
    PoleEstimate estimate_;
    ShiftVote shiftVote_;

    // The stars of the frame in hand, brightest first.
    std::vector<PointPx> stars_;
    std::vector<int> order_;
    std::vector<char> paired_;
    std::vector<StarPair> pairs_;
    std::vector<StarPair> recentPairs_;

    // The measurement: each bin's mean time and turn since the first frame, and the tracks, each a
    // point per bin; the bin being gathered.
    bool measuring_ = false;
    double measurementStart_ = 0;
    double lastFrameTime_ = 0;
    double lastFrameTimingDoubtSeconds_ = 0;
    std::vector<double> frameTimes_;
    std::vector<double> turnRadians_;
    std::vector<StarTrack> tracks_;
    std::vector<PointPx> trackLast_;
    std::vector<int> trackLastFrame_;
    std::vector<double> trackLastTime_;
    std::vector<double> trackFlux_;
    std::vector<double> binSumX_, binSumY_, binSumTime_;
    std::vector<int> binCount_;
    double turnSinceStart_ = 0;
    double binStart_ = 0;
    int binFrames_ = 0;
    double binTimeSum_ = 0;
    double binTurnSum_ = 0;
    int frameCounter_ = 0;
    bool fieldMovedSinceStart_ = false;
    PoleEstimate fitEstimate_;
    std::vector<PointPx> activePoints_;
    std::vector<int> activeTracks_;
    double lastFitTime_ = 0;
    bool hasFit_ = false;
    RigidTurnFit fit_;

    // Guidance: the stars of a reference frame and where the pole was on it.
    bool guiding_ = false;
    double guideRateRadiansPerSecond_ = 0;
    double referenceTime_ = 0;
    PointPx referencePole_;
    PointPx pole_;
    std::vector<PointPx> referenceStars_;
    std::vector<PointPx> standingStill_;  // hot pixels and lamps seen while measuring
    std::vector<PointPx> predicted_;
    std::vector<double> shiftsX_, shiftsY_, scratch_;
};

}  // namespace kelvane::astro
