#include "pole_finder.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace kelvane::astro {
namespace {

// The check of a solved pole follows the turn on a few frames a second: enough to keep the stars'
// tracks, at a fraction of the cost.
constexpr double TURN_CHECK_SPACING_SECONDS = 0.2;
// A check needs less than a found pole: the turn's centre to a couple of pixels tells a solve that
// holds from one the field runs away from.
constexpr double TURN_CHECK_SIGMA_PX = 2.0;

}  // namespace

PoleFinder::PoleFinder(const PoleFinderOptions& options)
    : options_(options), measurement_(options_), guidance_(options_)
{
}

void PoleFinder::reset()
{
    guidance_.stop();
    measurement_.stop();
    measurement_.forgetShake();
    estimate_ = {};
    placed_ = false;
    turnChecked_ = false;
    lastCheckTime_ = -1e300;
}

// The frame's stars, brightest first.
void PoleFinder::takeStars(std::span<const StarCentroid> stars)
{
    order_.resize(stars.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::sort(order_.begin(), order_.end(), [&](int a, int b) { return stars[a].flux > stars[b].flux; });
    stars_.clear();
    for (int index : order_)
        stars_.push_back({stars[index].xPx, stars[index].yPx});
}

const PoleEstimate& PoleFinder::addFrame(double timeSeconds, std::span<const StarCentroid> stars,
                                         std::string_view detectionError)
{
    takeStars(stars);
    ++frameCounter_;
    estimate_.starsInFrame = int(stars_.size());

    if (!detectionError.empty()) {
        sayNoPole(PoleStatus::DetectionFailed);
        const size_t length = std::min(detectionError.size(), sizeof estimate_.detectionError - 1);
        std::copy_n(detectionError.data(), length, estimate_.detectionError);
        estimate_.detectionError[length] = 0;
        return estimate_;
    }
    if (int(stars_.size()) < options_.minStars) {
        // The measurement so far is kept: when the stars come back, the next frame is checked
        // against it like any other.
        sayNoPole(guidance_.active() ? PoleStatus::Lost
                  : stars_.empty()   ? PoleStatus::NoStars
                                     : PoleStatus::TooFewStars);
        return estimate_;
    }
    if (guidance_.active()) {
        guidance_.follow(timeSeconds, stars_, measurement_.shakePx(), estimate_);
        if (placed_)
            checkTurn(timeSeconds);
    } else {
        measure(timeSeconds);
    }
    return estimate_;
}

const PoleEstimate& PoleFinder::placePole(double timeSeconds, PointPx pole, double rateRadiansPerSecond,
                                          double sigmaPx, std::span<const StarCentroid> stars)
{
    takeStars(stars);
    estimate_.starsInFrame = int(stars_.size());
    if (!guidance_.startAt(timeSeconds, pole, rateRadiansPerSecond, sigmaPx, stars_))
        return estimate_;
    placed_ = true;
    guidance_.follow(timeSeconds, stars_, measurement_.shakePx(), estimate_);
    checkTurn(timeSeconds);
    return estimate_;
}

const PoleEstimate& PoleFinder::refit()
{
    if (!guidance_.active() && measurement_.running() && int(stars_.size()) >= options_.minStars) {
        measurement_.fit(stars_);
        publishMeasuring();
    }
    return estimate_;
}

void PoleFinder::sayNoPole(PoleStatus status)
{
    const int starsInFrame = estimate_.starsInFrame;
    const double measuringSeconds = estimate_.measuringSeconds;
    estimate_ = {};
    estimate_.status = status;
    estimate_.starsInFrame = starsInFrame;
    estimate_.measuringSeconds = measuringSeconds;
}

void PoleFinder::publishMeasuring()
{
    const int starsInFrame = estimate_.starsInFrame;
    estimate_ = measurement_.estimate();
    estimate_.starsInFrame = starsInFrame;
}

void PoleFinder::measure(double timeSeconds)
{
    if (!measurement_.running()) {
        measurement_.start(timeSeconds, stars_, frameCounter_, false);
        publishMeasuring();
        return;
    }
    const FrameFit frameFit = measurement_.add(timeSeconds, stars_, frameCounter_);
    if (frameFit != FrameFit::Added) {
        measurement_.start(timeSeconds, stars_, frameCounter_, frameFit == FrameFit::Slid);
        publishMeasuring();
        return;
    }
    if (!measurement_.fitDue()) {
        publishMeasuring();
        return;
    }
    measurement_.fit(stars_);
    publishMeasuring();
    if (measurement_.poleFound() &&
        guidance_.start(timeSeconds, measurement_.turn(), measurement_.tracks(), frameCounter_,
                        TurnMeasurement::MIN_POINTS_PER_TRACK))
        estimate_.status = PoleStatus::Found;
}

// The measurement goes on as when no solve is made, but its pole only checks the solve's: a slide
// (a knob turned) starts it again, and it counts once it would count as found.
void PoleFinder::checkTurn(double timeSeconds)
{
    if (timeSeconds - lastCheckTime_ >= TURN_CHECK_SPACING_SECONDS) {
        lastCheckTime_ = timeSeconds;
        if (!measurement_.running()) {
            measurement_.start(timeSeconds, stars_, frameCounter_, false);
        } else {
            const FrameFit frameFit = measurement_.add(timeSeconds, stars_, frameCounter_);
            if (frameFit != FrameFit::Added) {
                measurement_.start(timeSeconds, stars_, frameCounter_, frameFit == FrameFit::Slid);
                turnChecked_ = false;
            } else if (measurement_.fitDue()) {
                measurement_.fit(stars_);
                const RigidTurnFit& turn = measurement_.turn();
                turnChecked_ = measurement_.estimate().hasPole &&
                               std::max(turn.sigmaXPx, turn.sigmaYPx) <= TURN_CHECK_SIGMA_PX;
                if (turnChecked_) {
                    turnPole_ = {turn.poleXPx, turn.poleYPx};
                    turnSigmaPx_ = std::max(turn.sigmaXPx, turn.sigmaYPx);
                }
            }
        }
    }
    estimate_.turnChecked = turnChecked_;
    estimate_.turnPole = turnPole_;
    estimate_.turnSigmaPx = turnSigmaPx_;
}

}  // namespace kelvane::astro
