#include "pole_guidance.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "angles.h"
#include "robust_statistics.h"

namespace kelvane::astro {
namespace {

// The reference stars are turned on to the frame's time exactly: what is left between them and the
// frame's stars is the slide, a pixel or two on a frame while a knob turns.
constexpr double MATCH_RADIUS_PX = 2.5;
// Of the fewer of the reference's and the frame's stars, at least this share must pair up.
constexpr double MIN_MATCHED_SHARE = 0.3;
// A slide faster than a match reaches is found by a vote of the brightest stars.
constexpr int VOTING_STARS = 60;
constexpr double MAX_SLIDE_PX = 300;
// The stars the pole is found from are renewed from time to time, as the turn carries stars out of
// the picture and new ones in; only while the field holds still (its shift under this, or under a
// few times its shake), so that a slide's stars are not taken for the reference.
constexpr double REFERENCE_RENEWAL_SECONDS = 5;
constexpr double STILL_SHIFT_PX = 0.05;
constexpr double STILL_SHIFT_SHAKES = 3;
// A frame's star this close to a thing that stood still while measuring is that thing.
constexpr double STANDING_STILL_RADIUS_PX = 2.0;
// Shifts further than this many spreads from the median are wrongly paired stars.
constexpr double ROBUST_REACH_SIGMAS = 4;
constexpr double MIN_ROBUST_REACH_PX = 0.1;
// The pole shown is the mean of its places over this long; a pole further than the larger of these
// from that mean has slid, and is shown at once.
constexpr double STEADY_POLE_SECONDS = 1.0;
constexpr double MIN_SLIDE_PX = 1.0;
constexpr double SLIDE_SHAKES = 4;

// The mean of the values near their median: a few wrongly paired stars do not move it.
double robustMean(std::vector<double>& values, std::vector<double>& scratch)
{
    const double centre = median(values);
    scratch.clear();
    for (double value : values)
        scratch.push_back(std::abs(value - centre));
    const double reach = std::max(MIN_ROBUST_REACH_PX, ROBUST_REACH_SIGMAS * MAD_TO_SIGMA * median(scratch));
    double sum = 0;
    int count = 0;
    for (double value : values) {
        if (std::abs(value - centre) <= reach) {
            sum += value;
            ++count;
        }
    }
    return count > 0 ? sum / count : centre;
}

}  // namespace

PoleGuidance::PoleGuidance(const PoleFinderOptions& options) : options_(options)
{
}

bool PoleGuidance::start(double timeSeconds, const RigidTurnFit& turn, std::span<const StarTrack> tracks, int frame,
                         int minPointsPerTrack)
{
    std::vector<std::pair<double, PointPx>> reference;
    standingStill_.clear();
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (i < turn.rejected.size() && turn.rejected[i])
            standingStill_.push_back(tracks[i].last);
        else if (tracks[i].lastFrame == frame && int(tracks[i].points.size()) >= minPointsPerTrack)
            reference.push_back({tracks[i].brightness, tracks[i].last});
    }
    if (int(reference.size()) < options_.minStars)
        return false;
    std::sort(reference.begin(), reference.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    referenceStars_.clear();
    for (const auto& star : reference)
        referenceStars_.push_back(star.second);
    active_ = true;
    rateRadiansPerSecond_ = turn.rateRadiansPerSecond;
    sigmaXPx_ = turn.sigmaXPx;
    sigmaYPx_ = turn.sigmaYPx;
    referenceTime_ = timeSeconds;
    referencePole_ = pole_ = {turn.poleXPx, turn.poleYPx};
    recentCount_ = 0;
    return true;
}

bool PoleGuidance::startAt(double timeSeconds, PointPx pole, double rateRadiansPerSecond, double sigmaPx,
                           std::span<const PointPx> stars)
{
    if (int(stars.size()) < options_.minStars)
        return false;
    // A pole placed afresh where the one followed was (within a slide) corrects the recent places
    // alike, so that the shimmer is still averaged out; further off, it starts them again.
    if (active_ && recentCount_ > 0) {
        const PointPx mean = meanOfRecent();
        const double dx = pole.xPx - mean.xPx, dy = pole.yPx - mean.yPx;
        if (std::hypot(dx, dy) <= MIN_SLIDE_PX) {
            for (size_t i = 0; i < recentCount_; ++i) {
                PointPx& recent = recentPoles_[(firstRecent_ + i) % MOST_RECENT_POLES].pole;
                recent = {recent.xPx + dx, recent.yPx + dy};
            }
        } else {
            recentCount_ = 0;
        }
    } else {
        recentCount_ = 0;
    }
    // Whatever stood still while the turn was measured is still where it was.
    referenceStars_.clear();
    renewReference(timeSeconds, stars);
    active_ = true;
    rateRadiansPerSecond_ = rateRadiansPerSecond;
    sigmaXPx_ = sigmaYPx_ = sigmaPx;
    referencePole_ = pole_ = pole;
    return true;
}

void PoleGuidance::follow(double timeSeconds, std::span<const PointPx> stars, double shakePx, PoleEstimate& estimate)
{
    const double angle = rateRadiansPerSecond_ * (timeSeconds - referenceTime_);
    const double c = std::cos(angle), s = std::sin(angle);
    predicted_.clear();
    for (const PointPx& star : referenceStars_) {
        const double dx = star.xPx - referencePole_.xPx, dy = star.yPx - referencePole_.yPx;
        predicted_.push_back({pole_.xPx + c * dx - s * dy, pole_.yPx + s * dx + c * dy});
    }
    const int needed = std::max<int>(options_.minStars,
                                     int(MIN_MATCHED_SHARE * double(std::min(predicted_.size(), stars.size()))));
    matchNearest(predicted_, stars, {0, 0}, MATCH_RADIUS_PX, pairs_);
    if (int(pairs_.size()) < needed) {
        if (const auto shift = shiftVote_.vote(predicted_, stars, VOTING_STARS, MAX_SLIDE_PX, needed))
            matchNearest(predicted_, stars, *shift, MATCH_RADIUS_PX, pairs_);
    }
    const int starsInFrame = estimate.starsInFrame;
    const double measuringSeconds = estimate.measuringSeconds;
    estimate = {};
    estimate.starsInFrame = starsInFrame;
    estimate.measuringSeconds = measuringSeconds;
    if (int(pairs_.size()) < needed) {
        estimate.status = PoleStatus::Lost;
        return;
    }
    shiftsX_.clear();
    shiftsY_.clear();
    for (const StarPair& pair : pairs_) {
        shiftsX_.push_back(stars[pair.to].xPx - predicted_[pair.from].xPx);
        shiftsY_.push_back(stars[pair.to].yPx - predicted_[pair.from].yPx);
    }
    const double shiftX = robustMean(shiftsX_, scratch_), shiftY = robustMean(shiftsY_, scratch_);
    pole_.xPx += shiftX;
    pole_.yPx += shiftY;
    const PointPx steady = steadyPole(timeSeconds, shakePx);

    estimate.status = PoleStatus::Found;
    estimate.hasPole = true;
    estimate.poleXPx = steady.xPx;
    estimate.poleYPx = steady.yPx;
    estimate.sigmaXPx = sigmaXPx_;
    estimate.sigmaYPx = sigmaYPx_;
    estimate.starsUsed = int(pairs_.size());
    estimate.hasRate = true;
    estimate.rateArcsecPerSecond = std::abs(rateRadiansPerSecond_) * ARCSEC_PER_RADIAN;
    estimate.turnsClockwise = rateRadiansPerSecond_ > 0;

    const double stillShiftPx = std::max(STILL_SHIFT_PX, STILL_SHIFT_SHAKES * shakePx);
    if (timeSeconds - referenceTime_ >= REFERENCE_RENEWAL_SECONDS && std::hypot(shiftX, shiftY) < stillShiftPx)
        renewReference(timeSeconds, stars);
}

void PoleGuidance::renewReference(double timeSeconds, std::span<const PointPx> stars)
{
    referenceStars_.clear();
    for (const PointPx& star : stars) {
        const bool still = std::any_of(standingStill_.begin(), standingStill_.end(), [&](const PointPx& fixed) {
            return std::hypot(star.xPx - fixed.xPx, star.yPx - fixed.yPx) < STANDING_STILL_RADIUS_PX;
        });
        if (!still)
            referenceStars_.push_back(star);
    }
    referencePole_ = pole_;
    referenceTime_ = timeSeconds;
}

PointPx PoleGuidance::meanOfRecent() const
{
    PointPx sum;
    for (size_t i = 0; i < recentCount_; ++i) {
        const PointPx& pole = recentPoles_[(firstRecent_ + i) % MOST_RECENT_POLES].pole;
        sum.xPx += pole.xPx;
        sum.yPx += pole.yPx;
    }
    return {sum.xPx / double(recentCount_), sum.yPx / double(recentCount_)};
}

PointPx PoleGuidance::steadyPole(double timeSeconds, double shakePx)
{
    while (recentCount_ > 0 && (recentCount_ == MOST_RECENT_POLES ||
                                timeSeconds - recentPoles_[firstRecent_].timeSeconds > STEADY_POLE_SECONDS)) {
        firstRecent_ = (firstRecent_ + 1) % MOST_RECENT_POLES;
        --recentCount_;
    }
    if (recentCount_ > 0) {
        const PointPx mean = meanOfRecent();
        if (std::hypot(pole_.xPx - mean.xPx, pole_.yPx - mean.yPx) > std::max(MIN_SLIDE_PX, SLIDE_SHAKES * shakePx))
            recentCount_ = 0;
    }
    recentPoles_[(firstRecent_ + recentCount_) % MOST_RECENT_POLES] = {timeSeconds, pole_};
    ++recentCount_;
    return meanOfRecent();
}

}  // namespace kelvane::astro
