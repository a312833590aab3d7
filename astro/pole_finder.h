#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "pole_estimate.h"
#include "pole_guidance.h"
#include "star_detector.h"
#include "star_matching.h"
#include "turn_measurement.h"

namespace kelvane::astro {

// Finds the celestial pole on the picture from the way the stars turn (TurnMeasurement), then
// follows it while the field slides (PoleGuidance). A pure step function of the frames' stars and
// times: the programs feed it from a worker thread, kelvane-probe from the command line. The sky
// turns at the sidereal rate on the frames' clock: a simulated sky gives its frames its sky time.
class PoleFinder {
public:
    explicit PoleFinder(const PoleFinderOptions& options = {});
    PoleFinder(const PoleFinder&) = delete;
    PoleFinder& operator=(const PoleFinder&) = delete;

    // timeSeconds: when the frame was taken, on the frames' own clock; stars: the frame's stars.
    // detectionError: when not empty, finding the frame's stars failed and it says why.
    const PoleEstimate& addFrame(double timeSeconds, std::span<const StarCentroid> stars,
                                 std::string_view detectionError = {});
    // A pole known from elsewhere (a solve of the sky) on a frame with these stars: followed from
    // then on as the field slides, as a found pole is. rateRadiansPerSecond is signed as the turn is.
    const PoleEstimate& placePole(double timeSeconds, PointPx pole, double rateRadiansPerSecond, double sigmaPx,
                                  std::span<const StarCentroid> stars);
    // Fits all that the measurement has gathered now, rather than at the next fit interval.
    const PoleEstimate& refit();
    const PoleEstimate& estimate() const { return estimate_; }
    void reset();

private:
    void takeStars(std::span<const StarCentroid> stars);
    void measure(double timeSeconds);
    // With the pole placed by a solve: the turn measured on, now and then, as a check of it.
    void checkTurn(double timeSeconds);
    void publishMeasuring();
    void sayNoPole(PoleStatus status);

    PoleFinderOptions options_;
    PoleEstimate estimate_;
    TurnMeasurement measurement_;
    PoleGuidance guidance_;
    // The stars of the frame in hand, brightest first, and how many frames came so far.
    std::vector<PointPx> stars_;
    std::vector<int> order_;
    int frameCounter_ = 0;
    bool placed_ = false;
    double lastCheckTime_ = -1e300;
    bool turnChecked_ = false;
    PointPx turnPole_;
    double turnSigmaPx_ = 0;
};

}  // namespace kelvane::astro
