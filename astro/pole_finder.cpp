#include "pole_finder.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace kelvane::astro {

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
    if (guidance_.active())
        guidance_.follow(timeSeconds, stars_, measurement_.shakePx(), estimate_);
    else
        measure(timeSeconds);
    return estimate_;
}

const PoleEstimate& PoleFinder::placePole(double timeSeconds, PointPx pole, double rateRadiansPerSecond,
                                          double sigmaPx, std::span<const StarCentroid> stars)
{
    takeStars(stars);
    estimate_.starsInFrame = int(stars_.size());
    if (!guidance_.startAt(timeSeconds, pole, rateRadiansPerSecond, sigmaPx, stars_))
        return estimate_;
    guidance_.follow(timeSeconds, stars_, measurement_.shakePx(), estimate_);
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

}  // namespace kelvane::astro
