#include "pole_finder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "angles.h"

namespace kelvane::astro {
namespace {

// Between analysed frames a star moves by a fraction of a pixel as the sky turns; its centroid
// scatters by a few tenths at most.
constexpr double MATCH_RADIUS_PX = 2.5;
// Of the fewer of two frames' stars, at least this share must pair up for the frames to be
// taken as one field.
constexpr double MIN_MATCHED_SHARE = 0.3;
// A star missed on a few frames (twinkle, a neighbour) is looked for again where it was last, and
// so is one missed for longer, until the stars are next detected afresh (every two seconds): a
// faint star the windowed follow dropped then goes on in its own track.
constexpr int RETIRE_AFTER_FRAMES = 5;
constexpr double RETIRE_AFTER_SECONDS = 2.5;
constexpr int MIN_POINTS_PER_TRACK = 10;
// A measurement that goes on for long sees many stars come and go: the tracks it keeps are bounded.
constexpr int MAX_TRACKS = 4000;
constexpr int MIN_FRAMES_FOR_FIT = 10;
constexpr int VOTING_STARS = 60;
constexpr double MAX_SLIDE_PX = 300;
// No pole is shown while its standard error is above this: it says nothing the user can use.
constexpr double MAX_SHOWN_SIGMA_PX = 50;
// A measured rate must differ from the expected one by this many of its standard errors as well
// before it is called wrong.
constexpr double RATE_SIGNIFICANCE_SIGMAS = 5;
// The fit's cost grows with the frames gathered: it runs at most about this many times per
// measurement span, and at least every fitIntervalSeconds.
constexpr double FITS_PER_SPAN = 10;
// A field whose centroid moved by less than this (beyond the turn) on one frame did not slide.
constexpr double SLIDE_FLOOR_PX = 0.05;
constexpr double SLIDE_NOISE_SIGMAS = 4;
// A frame's time is when the program took it, not when the camera exposed it: a program kept from
// the CPU takes a frame late, by up to about a frame plus this share of the time since the last one.
// Between two frames, the turn over both frames' lateness is no slide.
constexpr double TIMING_DOUBT_SECONDS = 1 / 30.0;
constexpr double TIMING_DOUBT_SHARE = 0.5;
// While followed, the stars the pole is found from are renewed from time to time, as the turn
// carries stars out of the picture and new ones in.
constexpr double REFERENCE_RENEWAL_SECONDS = 5;
constexpr double STILL_SHIFT_PX = 0.05;
constexpr double STANDING_STILL_RADIUS_PX = 2.0;
constexpr int JACKKNIFE_GROUPS = 10;
// The fit takes each track's mean place over this long as one point: as much as its frames say
// (the sky turns by far less than a centroid's scatter meanwhile), at a fraction of the fit's cost.
constexpr double BIN_SECONDS = 0.2;

double median(std::vector<double>& values)
{
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The mean of the values near their median: a few wrongly paired stars do not move it.
double robustMean(std::vector<double>& values, std::vector<double>& scratch)
{
    const double centre = median(values);
    scratch.clear();
    for (double value : values)
        scratch.push_back(std::abs(value - centre));
    // 1.4826 times the median absolute deviation estimates a normal spread.
    const double reach = std::max(0.1, 4 * 1.4826 * median(scratch));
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

PoleFinder::PoleFinder(const PoleFinderOptions& options) : options_(options)
{
}

void PoleFinder::reset()
{
    guiding_ = false;
    measuring_ = false;
    hasFit_ = false;
    fieldMovedSinceStart_ = false;
    estimate_ = {};
}

double PoleFinder::expectedRateRadiansPerSecond() const
{
    return SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN * options_.rateMultiplier;
}

const PoleEstimate& PoleFinder::addFrame(double timeSeconds, std::span<const StarCentroid> stars)
{
    order_.resize(stars.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::sort(order_.begin(), order_.end(), [&](int a, int b) { return stars[a].flux > stars[b].flux; });
    stars_.clear();
    for (int index : order_)
        stars_.push_back({stars[index].xPx, stars[index].yPx});
    ++frameCounter_;
    estimate_.starsInFrame = int(stars_.size());

    if (int(stars_.size()) < options_.minStars) {
        // The measurement so far is kept: when the stars come back, the next frame is checked
        // against it like any other.
        sayNoPole(guiding_ ? PoleStatus::Lost : stars_.empty() ? PoleStatus::NoStars : PoleStatus::TooFewStars);
        return estimate_;
    }
    if (guiding_)
        guide(timeSeconds);
    else
        measure(timeSeconds);
    return estimate_;
}

const PoleEstimate& PoleFinder::refit()
{
    if (!guiding_ && measuring_ && int(stars_.size()) >= options_.minStars)
        fit();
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

void PoleFinder::startMeasurement(double timeSeconds)
{
    measuring_ = true;
    frameTimes_.clear();
    turnRadians_.clear();
    tracks_.clear();
    trackLast_.clear();
    trackLastFrame_.clear();
    trackLastTime_.clear();
    trackFlux_.clear();
    binSumX_.clear();
    binSumY_.clear();
    binSumTime_.clear();
    binCount_.clear();
    turnSinceStart_ = 0;
    binStart_ = timeSeconds;
    binFrames_ = 0;
    binTimeSum_ = binTurnSum_ = 0;
    pairs_.clear();
    addToTracks(timeSeconds, pairs_, 0);
    measurementStart_ = lastFrameTime_ = lastFitTime_ = timeSeconds;
    hasFit_ = false;
    fit_ = {};
    fitEstimate_ = {};
    fitEstimate_.status = fieldMovedSinceStart_ ? PoleStatus::FieldMoved : PoleStatus::Measuring;
    publishMeasuring(timeSeconds);
}

void PoleFinder::publishMeasuring(double timeSeconds)
{
    const int starsInFrame = estimate_.starsInFrame;
    estimate_ = fitEstimate_;
    estimate_.starsInFrame = starsInFrame;
    estimate_.measuringSeconds = timeSeconds - measurementStart_;
}

void PoleFinder::collectActiveTracks(double timeSeconds)
{
    activePoints_.clear();
    activeTracks_.clear();
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (frameCounter_ - trackLastFrame_[i] <= RETIRE_AFTER_FRAMES ||
            timeSeconds - trackLastTime_[i] <= RETIRE_AFTER_SECONDS) {
            activePoints_.push_back(trackLast_[i]);
            activeTracks_.push_back(int(i));
        }
    }
}

void PoleFinder::measure(double timeSeconds)
{
    const double elapsedSeconds = timeSeconds - lastFrameTime_;
    const double timingDoubtSeconds = TIMING_DOUBT_SECONDS + TIMING_DOUBT_SHARE * std::max(0.0, elapsedSeconds);
    const double pairTimingDoubtSeconds = lastFrameTimingDoubtSeconds_ + timingDoubtSeconds;
    lastFrameTimingDoubtSeconds_ = measuring_ ? timingDoubtSeconds : TIMING_DOUBT_SECONDS;
    if (!measuring_) {
        fieldMovedSinceStart_ = false;
        startMeasurement(timeSeconds);
        return;
    }
    collectActiveTracks(timeSeconds);
    matchNearest(activePoints_, stars_, {0, 0}, MATCH_RADIUS_PX, pairs_);
    const int needed = std::max<int>(options_.minStars,
                                     int(MIN_MATCHED_SHARE * double(std::min(activePoints_.size(), stars_.size()))));
    if (int(pairs_.size()) < needed) {
        // Not the field measured so far: either it slid further than a match reaches, or the
        // stars are others altogether. Either way what was gathered no longer applies.
        const auto shift = shiftVote_.vote(activePoints_, stars_, VOTING_STARS, MAX_SLIDE_PX, needed);
        fieldMovedSinceStart_ = shift.has_value();
        startMeasurement(timeSeconds);
        return;
    }
    // The turn since the last frame, from the stars seen on both: a star last seen frames ago has
    // turned further and would make the turn look faster.
    recentPairs_.clear();
    for (const StarPair& pair : pairs_) {
        const int track = activeTracks_[pair.from];
        const bool standsStill = size_t(track) < fit_.rejected.size() && fit_.rejected[track];
        if (trackLastFrame_[track] == frameCounter_ - 1 && !standsStill)
            recentPairs_.push_back(pair);
    }
    const double turn = rigidTurnRadians(activePoints_, stars_, recentPairs_);
    // Only stars seen on the last frame have moved for just the time since it.
    const bool recentEnough = int(recentPairs_.size()) >= options_.minStars;
    if (fieldSlid(recentEnough ? recentPairs_ : pairs_, turn, elapsedSeconds, pairTimingDoubtSeconds)) {
        fieldMovedSinceStart_ = true;
        startMeasurement(timeSeconds);
        return;
    }
    addToTracks(timeSeconds, pairs_, turn);
    lastFrameTime_ = timeSeconds;
    const double span = timeSeconds - measurementStart_;
    if (timeSeconds - lastFitTime_ >= std::max(options_.fitIntervalSeconds, span / FITS_PER_SPAN))
        fit();
    else
        publishMeasuring(timeSeconds);
}

// The turn moves the stars' centroid by at most the turn's angle times its distance from the
// pole; a slide of the whole field moves it by more. Once a fit holds, the move the turn makes is
// known and anything beyond it is a slide.
bool PoleFinder::fieldSlid(std::span<const StarPair> pairs, double turnRadians, double elapsedSeconds,
                           double timingDoubtSeconds) const
{
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
    for (const StarPair& pair : pairs) {
        fromX += activePoints_[pair.from].xPx, fromY += activePoints_[pair.from].yPx;
        toX += stars_[pair.to].xPx, toY += stars_[pair.to].yPx;
    }
    const double n = double(pairs.size());
    fromX /= n, fromY /= n, toX /= n, toY /= n;
    double moveX = toX - fromX, moveY = toY - fromY;
    double scatter = 0;
    for (const StarPair& pair : pairs) {
        const double dx = stars_[pair.to].xPx - activePoints_[pair.from].xPx - moveX;
        const double dy = stars_[pair.to].yPx - activePoints_[pair.from].yPx - moveY;
        scatter += dx * dx + dy * dy;
    }
    const double noise = SLIDE_FLOOR_PX + SLIDE_NOISE_SIGMAS * std::sqrt(scatter / (2 * n) / n);

    const bool knownTurn = hasFit_ && std::max(fit_.sigmaXPx, fit_.sigmaYPx) < 5;
    if (knownTurn) {
        const double angle = fit_.rateRadiansPerSecond * elapsedSeconds;
        const double dx = fromX - fit_.poleXPx, dy = fromY - fit_.poleYPx;
        moveX -= (std::cos(angle) - 1) * dx - std::sin(angle) * dy;
        moveY -= std::sin(angle) * dx + (std::cos(angle) - 1) * dy;
        const double poleDoubt = 5 * std::max(fit_.sigmaXPx, fit_.sigmaYPx) + 5;
        const double timingDoubt = std::abs(fit_.rateRadiansPerSecond) * timingDoubtSeconds * std::hypot(dx, dy);
        return std::hypot(moveX, moveY) > std::abs(angle) * poleDoubt + timingDoubt + noise;
    }
    const double largestTurn = std::max(2 * expectedRateRadiansPerSecond() * (elapsedSeconds + timingDoubtSeconds),
                                        1.5 * std::abs(turnRadians));
    return std::hypot(moveX, moveY) > largestTurn * options_.maxPoleDistancePx + noise;
}

void PoleFinder::addToTracks(double timeSeconds, std::span<const StarPair> pairs, double turnRadians)
{
    std::vector<char>& paired = paired_;
    paired.assign(stars_.size(), 0);
    for (const StarPair& pair : pairs) {
        const int track = activeTracks_[pair.from];
        const PointPx& star = stars_[pair.to];
        trackLast_[track] = star;
        trackLastFrame_[track] = frameCounter_;
        trackLastTime_[track] = timeSeconds;
        binSumX_[track] += star.xPx;
        binSumY_[track] += star.yPx;
        binSumTime_[track] += timeSeconds;
        ++binCount_[track];
        paired[pair.to] = 1;
    }
    // A star that appears in the middle of a bin starts its track with the next one.
    for (size_t i = 0; i < stars_.size(); ++i) {
        if (paired[i] || int(tracks_.size()) >= MAX_TRACKS)
            continue;
        tracks_.emplace_back();
        trackLast_.push_back(stars_[i]);
        trackLastFrame_.push_back(frameCounter_);
        trackLastTime_.push_back(timeSeconds);
        trackFlux_.push_back(double(stars_.size() - i));
        const bool binStarting = binFrames_ == 0;
        binSumX_.push_back(binStarting ? stars_[i].xPx : 0);
        binSumY_.push_back(binStarting ? stars_[i].yPx : 0);
        binSumTime_.push_back(binStarting ? timeSeconds : 0);
        binCount_.push_back(binStarting ? 1 : 0);
    }
    turnSinceStart_ += turnRadians;
    ++binFrames_;
    binTimeSum_ += timeSeconds;
    binTurnSum_ += turnSinceStart_;
    if (timeSeconds - binStart_ >= BIN_SECONDS)
        closeBin(timeSeconds);
}

// The bin's point of a track is its mean place on the bin's frames, at their mean time. A track
// missed on some of them (a faint star) has its mean place at its own mean time: once the turn is
// known, that place is turned on to the bin's time; before, only tracks seen on every frame count.
void PoleFinder::closeBin(double timeSeconds)
{
    const bool adding = int(frameTimes_.size()) < options_.maxBinsPerMeasurement;
    const int bin = int(frameTimes_.size());
    const double binTime = binTimeSum_ / binFrames_;
    if (adding) {
        frameTimes_.push_back(binTime);
        turnRadians_.push_back(binTurnSum_ / binFrames_);
    }
    const bool turnKnown = hasFit_ && std::max(fit_.sigmaXPx, fit_.sigmaYPx) < 5;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const int count = binCount_[i];
        if (adding && (count == binFrames_ || (turnKnown && 2 * count >= binFrames_))) {
            const double meanX = binSumX_[i] / count, meanY = binSumY_[i] / count;
            const double angle = fit_.rateRadiansPerSecond * (binTime - binSumTime_[i] / count);
            const double dx = meanX - fit_.poleXPx, dy = meanY - fit_.poleYPx;
            const bool turnOn = count < binFrames_;
            const double x = turnOn ? fit_.poleXPx + std::cos(angle) * dx - std::sin(angle) * dy : meanX;
            const double y = turnOn ? fit_.poleYPx + std::sin(angle) * dx + std::cos(angle) * dy : meanY;
            tracks_[i].push_back({bin, float(x), float(y)});
        }
        binSumX_[i] = binSumY_[i] = binSumTime_[i] = 0;
        binCount_[i] = 0;
    }
    binStart_ = timeSeconds;
    binFrames_ = 0;
    binTimeSum_ = binTurnSum_ = 0;
}

// The straight line through the accumulated turn against time. Source: ordinary least squares
// for a slope and its standard error (e.g. Press et al., Numerical Recipes, 3rd ed., 15.2).
bool PoleFinder::rateFromTurns(double& rateRadiansPerSecond, double& sigma) const
{
    const size_t n = frameTimes_.size();
    if (n < 3)
        return false;
    double meanT = 0, meanA = 0;
    for (size_t k = 0; k < n; ++k)
        meanT += frameTimes_[k], meanA += turnRadians_[k];
    meanT /= double(n), meanA /= double(n);
    double stt = 0, sta = 0;
    for (size_t k = 0; k < n; ++k) {
        stt += (frameTimes_[k] - meanT) * (frameTimes_[k] - meanT);
        sta += (frameTimes_[k] - meanT) * (turnRadians_[k] - meanA);
    }
    if (!(stt > 0))
        return false;
    rateRadiansPerSecond = sta / stt;
    double residuals = 0;
    for (size_t k = 0; k < n; ++k) {
        const double r = turnRadians_[k] - meanA - rateRadiansPerSecond * (frameTimes_[k] - meanT);
        residuals += r * r;
    }
    sigma = std::sqrt(residuals / double(n - 2) / stt);
    return true;
}

void PoleFinder::fit()
{
    lastFitTime_ = lastFrameTime_;
    fitEstimate_ = {};
    fitEstimate_.status = fieldMovedSinceStart_ ? PoleStatus::FieldMoved : PoleStatus::Measuring;
    hasFit_ = false;
    double rate = 0, rateSigma = 0;
    const double span = lastFrameTime_ - measurementStart_;
    if (span < options_.minMeasuringSeconds || int(frameTimes_.size()) < MIN_FRAMES_FOR_FIT ||
        !rateFromTurns(rate, rateSigma)) {
        publishMeasuring(lastFrameTime_);
        return;
    }
    const double expected = expectedRateRadiansPerSecond();
    auto surelyOff = [&](double measured, double measuredSigma) {
        const double ratio = std::abs(measured) / expected;
        const bool farOff = !(ratio <= options_.rateTolerance && ratio >= 1 / options_.rateTolerance);
        return farOff && std::abs(std::abs(measured) - expected) > RATE_SIGNIFICANCE_SIGMAS * measuredSigma;
    };
    auto near = [&](double measured) {
        const double ratio = std::abs(measured) / expected;
        return ratio <= options_.rateTolerance && ratio >= 1 / options_.rateTolerance;
    };
    auto sayNotSidereal = [&](double measured) {
        fitEstimate_.status = PoleStatus::NotSidereal;
        fitEstimate_.hasRate = true;
        fitEstimate_.rateArcsecPerSecond = std::abs(measured) * ARCSEC_PER_RADIAN;
        publishMeasuring(lastFrameTime_);
    };
    // A field that does not turn has no centre to fit.
    if (std::abs(rate) < 0.1 * expected && surelyOff(rate, rateSigma)) {
        sayNotSidereal(rate);
        return;
    }

    // The pole is fitted with the rate the sky is known to turn at (the sign from the frame-to-frame
    // turn); the rate is then measured with the pole free, to tell the sky from a moving camera or a
    // video. Things that stand still pull the frame-to-frame turn towards none until a fit has left
    // them out, and a free fit whose pole lies far from the stars can settle on a wrong rate with a
    // wrong pole: the field is said not to be the sky only when both measures say so.
    RigidTurnGuess known{0, 0, std::copysign(expected, rate)};
    if (fit_.valid) {
        known.poleXPx = fit_.poleXPx;
        known.poleYPx = fit_.poleYPx;
    } else {
        for (const PointPx& star : stars_)
            known.poleXPx += star.xPx, known.poleYPx += star.yPx;
        known.poleXPx /= double(stars_.size());
        known.poleYPx /= double(stars_.size());
    }
    fit_ = fitRigidTurn(frameTimes_, tracks_, known, MIN_POINTS_PER_TRACK, false);
    if (!fit_.valid) {
        publishMeasuring(lastFrameTime_);
        return;
    }
    known.poleXPx = fit_.poleXPx;
    known.poleYPx = fit_.poleYPx;
    const RigidTurnFit measured = fitRigidTurn(frameTimes_, tracks_, known, MIN_POINTS_PER_TRACK);
    const double measuredRate = measured.valid ? measured.rateRadiansPerSecond : rate;
    const double measuredSigma = measured.valid ? measured.rateSigmaRadiansPerSecond : rateSigma;
    if (surelyOff(measuredRate, measuredSigma) && surelyOff(rate, rateSigma)) {
        fit_ = {};
        sayNotSidereal(measuredRate);
        return;
    }
    fitEstimate_.hasRate = true;
    fitEstimate_.rateArcsecPerSecond = std::abs(measuredRate) * ARCSEC_PER_RADIAN;
    if (!near(measuredRate) && !near(rate)) {
        publishMeasuring(lastFrameTime_);
        return;
    }
    widenByJackknife(known.rateRadiansPerSecond);
    hasFit_ = true;
    fitEstimate_.starsUsed = fit_.tracksUsed;
    fitEstimate_.turnsClockwise = fit_.rateRadiansPerSecond > 0;
    if (std::max(fit_.sigmaXPx, fit_.sigmaYPx) <= MAX_SHOWN_SIGMA_PX) {
        fitEstimate_.hasPole = true;
        fitEstimate_.status = PoleStatus::Measuring;
        fitEstimate_.poleXPx = fit_.poleXPx;
        fitEstimate_.poleYPx = fit_.poleYPx;
        fitEstimate_.sigmaXPx = fit_.sigmaXPx;
        fitEstimate_.sigmaYPx = fit_.sigmaYPx;
    }
    publishMeasuring(lastFrameTime_);
    if (options_.foundSigmaPx > 0 && fitEstimate_.hasPole &&
        std::max(fit_.sigmaXPx, fit_.sigmaYPx) <= options_.foundSigmaPx)
        startGuiding(lastFrameTime_);
}

// The fit's own errors assume every centroid errs afresh on every frame. A star's centroid also errs
// slowly (a neighbour's glow, the background under it, where it falls on the pixels), which the
// fit cannot see: a jackknife over the stars can. Source: the delete-a-group jackknife variance,
// Efron & Tibshirani, An Introduction to the Bootstrap (1993), 11.2.
void PoleFinder::widenByJackknife(double rateRadiansPerSecond)
{
    int groups = std::min(JACKKNIFE_GROUPS, fit_.tracksUsed / 2);
    if (groups < 3)
        return;
    std::vector<double> xs, ys;
    const RigidTurnGuess start{fit_.poleXPx, fit_.poleYPx, rateRadiansPerSecond};
    for (int group = 0; group < groups; ++group) {
        const RigidTurnFit part = fitRigidTurn(frameTimes_, tracks_, start, MIN_POINTS_PER_TRACK, false, groups, group);
        if (part.valid) {
            xs.push_back(part.poleXPx);
            ys.push_back(part.poleYPx);
        }
    }
    if (xs.size() < 3)
        return;
    // The spread of the leave-a-group-out poles, scaled up by sqrt(groups - 1): from their median
    // absolute deviation (times 1.4826 for a normal spread), so that one group whose stars cannot
    // carry a fit alone does not make the error meaningless.
    auto spread = [&](std::vector<double>& values) {
        const double centre = median(values);
        for (double& value : values)
            value = std::abs(value - centre);
        return 1.4826 * median(values) * std::sqrt(double(values.size() - 1));
    };
    fit_.sigmaXPx = std::max(fit_.sigmaXPx, spread(xs));
    fit_.sigmaYPx = std::max(fit_.sigmaYPx, spread(ys));
}

void PoleFinder::startGuiding(double timeSeconds)
{
    std::vector<std::pair<double, PointPx>> reference;
    standingStill_.clear();
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (i < fit_.rejected.size() && fit_.rejected[i])
            standingStill_.push_back(trackLast_[i]);
        else if (trackLastFrame_[i] == frameCounter_ && int(tracks_[i].size()) >= MIN_POINTS_PER_TRACK)
            reference.push_back({trackFlux_[i], trackLast_[i]});
    }
    if (int(reference.size()) < options_.minStars)
        return;
    std::sort(reference.begin(), reference.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    referenceStars_.clear();
    for (const auto& star : reference)
        referenceStars_.push_back(star.second);
    guiding_ = true;
    guideRateRadiansPerSecond_ = fit_.rateRadiansPerSecond;
    referenceTime_ = timeSeconds;
    referencePole_ = pole_ = {fit_.poleXPx, fit_.poleYPx};
    estimate_.status = PoleStatus::Found;
}

void PoleFinder::guide(double timeSeconds)
{
    const double angle = guideRateRadiansPerSecond_ * (timeSeconds - referenceTime_);
    const double c = std::cos(angle), s = std::sin(angle);
    predicted_.clear();
    for (const PointPx& star : referenceStars_) {
        const double dx = star.xPx - referencePole_.xPx, dy = star.yPx - referencePole_.yPx;
        predicted_.push_back({pole_.xPx + c * dx - s * dy, pole_.yPx + s * dx + c * dy});
    }
    const int needed = std::max<int>(options_.minStars,
                                     int(MIN_MATCHED_SHARE * double(std::min(predicted_.size(), stars_.size()))));
    matchNearest(predicted_, stars_, {0, 0}, MATCH_RADIUS_PX, pairs_);
    if (int(pairs_.size()) < needed) {
        if (const auto shift = shiftVote_.vote(predicted_, stars_, VOTING_STARS, MAX_SLIDE_PX, needed))
            matchNearest(predicted_, stars_, *shift, MATCH_RADIUS_PX, pairs_);
    }
    if (int(pairs_.size()) < needed) {
        sayNoPole(PoleStatus::Lost);
        return;
    }
    shiftsX_.clear();
    shiftsY_.clear();
    for (const StarPair& pair : pairs_) {
        shiftsX_.push_back(stars_[pair.to].xPx - predicted_[pair.from].xPx);
        shiftsY_.push_back(stars_[pair.to].yPx - predicted_[pair.from].yPx);
    }
    const double shiftX = robustMean(shiftsX_, scratch_), shiftY = robustMean(shiftsY_, scratch_);
    pole_.xPx += shiftX;
    pole_.yPx += shiftY;

    estimate_.status = PoleStatus::Found;
    estimate_.hasPole = true;
    estimate_.poleXPx = pole_.xPx;
    estimate_.poleYPx = pole_.yPx;
    estimate_.sigmaXPx = fit_.sigmaXPx;
    estimate_.sigmaYPx = fit_.sigmaYPx;
    estimate_.starsUsed = int(pairs_.size());
    estimate_.hasRate = true;
    estimate_.rateArcsecPerSecond = std::abs(guideRateRadiansPerSecond_) * ARCSEC_PER_RADIAN;
    estimate_.turnsClockwise = guideRateRadiansPerSecond_ > 0;

    if (timeSeconds - referenceTime_ >= REFERENCE_RENEWAL_SECONDS && std::hypot(shiftX, shiftY) < STILL_SHIFT_PX)
        renewReference(timeSeconds);
}

void PoleFinder::renewReference(double timeSeconds)
{
    referenceStars_.clear();
    for (const PointPx& star : stars_) {
        const bool still = std::any_of(standingStill_.begin(), standingStill_.end(), [&](const PointPx& fixed) {
            return std::hypot(star.xPx - fixed.xPx, star.yPx - fixed.yPx) < STANDING_STILL_RADIUS_PX;
        });
        if (!still)
            referenceStars_.push_back(star);
    }
    referencePole_ = pole_;
    referenceTime_ = timeSeconds;
}

}  // namespace kelvane::astro
