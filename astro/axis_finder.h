#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "star_detector.h"
#include "star_matching.h"

namespace kelvane::astro {

// The sky's own turn on the picture: about the centre its stars turn about (the refracted pole), at
// a rate signed as in turn_convention.h.
struct SkyTurn {
    PointPx centre;
    double radiansPerSecond = 0;
};

// The sidereal turn about that centre, for the hemisphere and the mirror.
SkyTurn siderealTurn(PointPx refractedPole, bool northernPole, bool mirrored);

// A still picture's stars, each averaged over the frames that saw it and carried back to the first
// frame's time against the sky's turn.
struct StillStars {
    std::vector<PointPx> places;  // brightest first
    double timeSeconds = 0;
    int frames = 0;
    // The standard error of the whole set's place from the frames' common shake (the air and the
    // mount move all stars of a frame together, which no number of stars averages away).
    double sharedSigmaPx = 0;
};

// Gathers the stars of consecutive frames of a picture that holds still but for the sky's turn.
class StillStarsCollector {
public:
    void start(std::span<const StarCentroid> stars, double timeSeconds);
    bool started() const { return !reference_.empty(); }
    int frames() const { return frames_; }
    // Whether the frame shows the first frame's picture (moved only by the sky's turn); only then,
    // and with accumulate, its stars are added.
    bool add(std::span<const StarCentroid> stars, double timeSeconds, const SkyTurn& sky, bool accumulate = true);
    // The stars seen on at least half the frames.
    StillStars result() const;

private:
    struct Sum {
        double x = 0, y = 0;
        int count = 0;
    };
    std::vector<PointPx> reference_;
    std::vector<Sum> sums_;
    double timeSeconds_ = 0;
    int frames_ = 0;
    double shiftX_ = 0, shiftY_ = 0, shiftXX_ = 0, shiftYY_ = 0;  // of the frames' common shake
    std::vector<PointPx> carried_;
    std::vector<StarPair> pairs_;
};

struct AxisMeasurement {
    bool found = false;
    PointPx axis;
    double sigmaPx = 0;  // the standard error of the place, both coordinates together
    // The mount's turn as the picture shows it, positive anticlockwise.
    double mountTurnDegrees = 0;
    int starsMatched = 0;
    std::string reason;  // when not found
};

// The least turn of the mount that still gives its axis to a fraction of a pixel; users are asked
// for more.
inline constexpr double MIN_AXIS_TURN_DEGREES = 20.0;
inline constexpr double ASKED_AXIS_TURN_DEGREES = 30.0;

// The centre of the mount's turn between two still pictures. The stars are matched whatever the
// turn (by the distances between pairs of them, which a turn keeps), and the rigid turn that carries
// one set onto the other is the mount's turn about its axis after the sky's own turn about its pole
// in the time between: after = axis + R(mount) (pole - axis) + R(mount + sky) (before - pole).
AxisMeasurement measureAxis(const StillStars& before, const StillStars& after, const SkyTurn& sky);

// Where a point of the still picture before a turn lies on a frame after it, from the stars matched
// across the turn; none when they do not match.
std::optional<PointPx> carryAcrossTurn(const StillStars& before, std::span<const StarCentroid> stars, PointPx point);

enum class AxisStep {
    Idle,
    HoldStill,  // the picture before the turn is being gathered
    Turn,       // waiting for the user to turn the mount in right ascension
    Settle,     // the picture moved: waiting for it to hold still again, then gathering it
    Measured,
    Failed,
};

// Walks through one measurement frame by frame: the picture still, the user's turn, the picture
// still again, then the axis.
class AxisFinder {
public:
    // Frames of a still picture gathered before the user is asked to turn, and after the turn. The
    // air shakes each frame's stars together, which only more frames average away; the picture
    // before goes on being gathered, up to the most, while the user has not turned yet.
    static constexpr int STILL_FRAMES_BEFORE = 15;
    static constexpr int MOST_FRAMES_BEFORE = 60;
    static constexpr int STILL_FRAMES_AFTER = 40;

    void start();
    void cancel() { step_ = AxisStep::Idle; }
    AxisStep step() const { return step_; }
    void addFrame(std::span<const StarCentroid> stars, double timeSeconds, const SkyTurn& sky);
    const AxisMeasurement& measurement() const { return measurement_; }
    // What the user is to do now, or the answer, or why there is none, in a line.
    std::string instruction() const;

private:
    static constexpr int MIN_STARS = 8;
    void startAfter(std::span<const StarCentroid> stars, double timeSeconds, const SkyTurn& sky);

    // Frames in a row that differ from the picture before the turn before it counts as turning.
    static constexpr int MOVED_FRAMES = 3;

    AxisStep step_ = AxisStep::Idle;
    StillStarsCollector before_;
    StillStarsCollector after_;
    StillStars stillBefore_;
    SkyTurn skyAfter_;
    int movedFrames_ = 0;
    AxisMeasurement measurement_;
};

}  // namespace kelvane::astro
