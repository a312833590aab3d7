#include "turn_measurement.h"

#include <algorithm>
#include <cmath>

#include "angles.h"
#include "robust_statistics.h"

namespace kelvane::astro {
namespace {

// Between analysed frames a star moves by a fraction of a pixel as the sky turns; its centroid
// scatters by a few tenths, and the whole field by the shake, which the match takes off first. A
// star that scatters more on its own is looked for within this many of its measured scatters.
constexpr double MATCH_RADIUS_PX = 2.5;
constexpr double MATCH_RADIUS_SCATTERS = 4;
// The stars' own scatter from frame to frame is followed over about this many frames.
constexpr double SCATTER_MEMORY_FRAMES = 30;
// Of the fewer of two frames' stars, at least this share must pair up for the frames to be
// taken as one field.
constexpr double MIN_MATCHED_SHARE = 0.3;
// A star missed on a few frames (twinkle, a neighbour) is looked for again where it was last, and
// so is one missed for longer, until the stars are next detected afresh (every two seconds): a
// faint star the windowed follow dropped then goes on in its own track.
constexpr int RETIRE_AFTER_FRAMES = 5;
constexpr double RETIRE_AFTER_SECONDS = 2.5;
// A measurement that goes on for long sees many stars come and go: the tracks it keeps are bounded.
constexpr int MAX_TRACKS = 4000;
// Fewer points in time than this give a turn whose rate and pole trade off freely.
constexpr int MIN_BINS_FOR_FIT = 10;
// The brightest stars of two frames vote on how far the field jumped.
constexpr int VOTING_STARS = 60;
constexpr double MAX_JUMP_PX = 300;
// No pole is shown while its standard error is above this: it says nothing the user can use.
constexpr double MAX_SHOWN_SIGMA_PX = 50;
// Once the pole is known to this, the turn's own move of the stars is known well enough to take
// it off a frame's move, and to turn a partly seen track's point on to its bin's time.
constexpr double TURN_KNOWN_SIGMA_PX = 5;
// Where the pole may be, in standard errors of a known turn's pole, plus a margin for a fit that
// is still off by more than its errors say: the turn about any such pole is no slide.
constexpr double POLE_DOUBT_SIGMAS = 5;
constexpr double POLE_DOUBT_MARGIN_PX = 5;
// Before the turn is known, the turn between two frames is taken as up to this many times the
// sky's rate, or as this many times the turn the frames' own stars show.
constexpr double LARGEST_RATE_FACTOR = 2;
constexpr double LARGEST_SEEN_TURN_FACTOR = 1.5;
// The turn is measured against the reference frame's stars while at least this share of them is
// still followed; then the frame in hand becomes the reference.
constexpr double REFERENCE_KEPT_SHARE = 0.5;
// A measured rate must differ from the expected one by this many of its standard errors as well
// before it is called wrong.
constexpr double RATE_SIGNIFICANCE_SIGMAS = 5;
// The fit's cost grows with the frames gathered: it runs at most about this many times per
// measurement span, and at least every fitIntervalSeconds; and only after this many new frames,
// which is what a fit learns from (a simulated sky that runs fast gives much time in few frames).
constexpr double FITS_PER_SPAN = 10;
constexpr int MIN_FRAMES_BETWEEN_FITS = 15;
// A frame's move beyond the turn is a slide when it is this many times the field's measured shake:
// the distance of a move that is noise in both axes exceeds it once in exp(6 * 6 / 2), 60 million
// frames. Below it lies no knob turn worth restarting for.
constexpr double SLIDE_NOISE_SIGMAS = 6;
constexpr double SLIDE_FLOOR_PX = 0.05;
// The shake is measured over this many recent frames. Until it has a few of them only a jump of a
// few pixels counts as a slide; then the moves of those first frames are judged again.
constexpr size_t SHAKE_FRAMES = 64;
constexpr size_t MIN_SHAKE_FRAMES = 8;
constexpr double UNMEASURED_SHAKE_SLIDE_PX = 3.0;
// A frame's time may be when the program took it rather than when the camera exposed it: a
// program kept from the CPU takes a frame late, by up to about a frame plus this share of the time
// since the last one. Between two frames, the turn over both frames' lateness is no slide.
constexpr double TIMING_DOUBT_SECONDS = 1 / 30.0;
constexpr double TIMING_DOUBT_SHARE = 0.5;
constexpr int JACKKNIFE_GROUPS = 10;
// The fit takes each track's mean place over this long as one point: as much as its frames say (a
// star moves all but evenly over a bin, so its mean place is its place at the bin's mean time), at
// a fraction of the fit's cost. On the sky's own clock; a bin also holds at least a few frames,
// so that a simulated sky that runs fast does not make every frame a point of its own.
constexpr double BIN_SECONDS = 1.0;
constexpr int MIN_FRAMES_PER_BIN = 6;

}  // namespace

TurnMeasurement::TurnMeasurement(const PoleFinderOptions& options) : options_(options)
{
    movesXPx_.reserve(SHAKE_FRAMES);
    movesYPx_.reserve(SHAKE_FRAMES);
    scratch_.reserve(2 * SHAKE_FRAMES);
}

double TurnMeasurement::expectedRateRadiansPerSecond() const
{
    return SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN;
}

void TurnMeasurement::forgetShake()
{
    pairScatterPx_ = 0;
    scatterFrames_ = 0;
    movesXPx_.clear();
    movesYPx_.clear();
    nextMove_ = 0;
    shakePx_ = 0;
}

void TurnMeasurement::start(double timeSeconds, std::span<const PointPx> stars, int frame, bool fieldMoved)
{
    fieldMoved_ = fieldMoved;
    binTimes_.clear();
    binTurns_.clear();
    tracks_.clear();
    activeTracks_.clear();
    turnSinceStart_ = 0;
    binStart_ = timeSeconds;
    binFrames_ = 0;
    binTimeSum_ = binTurnSum_ = 0;
    pairs_.clear();
    addToTracks(timeSeconds, stars, frame, pairs_);
    referenceTurn_ = 0;
    takeReference(frame);
    startSeconds_ = lastFrameTime_ = lastFitTime_ = timeSeconds;
    framesSinceFit_ = 0;
    // A measurement started again after a slide keeps the lateness its first frame may have.
    if (!running_)
        lastFrameTimingDoubtSeconds_ = TIMING_DOUBT_SECONDS;
    running_ = true;
    hasFit_ = false;
    fit_ = {};
    fitEstimate_ = {};
    fitEstimate_.status = fieldMoved_ ? PoleStatus::FieldMoved : PoleStatus::Measuring;
}

const PoleEstimate& TurnMeasurement::estimate()
{
    fitEstimate_.measuringSeconds = lastFrameTime_ - startSeconds_;
    return fitEstimate_;
}

bool TurnMeasurement::turnKnown() const
{
    return hasFit_ && std::max(fit_.sigmaXPx, fit_.sigmaYPx) < TURN_KNOWN_SIGMA_PX;
}

void TurnMeasurement::collectActiveTracks(double timeSeconds, int frame)
{
    activePoints_.clear();
    activeTracks_.clear();
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (frame - tracks_[i].lastFrame <= RETIRE_AFTER_FRAMES ||
            timeSeconds - tracks_[i].lastSeenSeconds <= RETIRE_AFTER_SECONDS) {
            activePoints_.push_back(tracks_[i].last);
            activeTracks_.push_back(int(i));
        }
    }
}

FrameFit TurnMeasurement::add(double timeSeconds, std::span<const PointPx> stars, int frame)
{
    const double elapsedSeconds = timeSeconds - lastFrameTime_;
    const double timingDoubtSeconds = TIMING_DOUBT_SECONDS + TIMING_DOUBT_SHARE * std::max(0.0, elapsedSeconds);
    const double pairTimingDoubtSeconds = lastFrameTimingDoubtSeconds_ + timingDoubtSeconds;
    lastFrameTimingDoubtSeconds_ = timingDoubtSeconds;
    collectActiveTracks(timeSeconds, frame);
    // The shake moves every star alike: taken off (the pairs' median move) before the stars are
    // paired for good.
    const double radiusPx = std::max(MATCH_RADIUS_PX, MATCH_RADIUS_SCATTERS * pairScatterPx_);
    matchNearest(activePoints_, stars, {0, 0}, radiusPx, pairs_);
    if (!pairs_.empty()) {
        shiftsX_.clear();
        shiftsY_.clear();
        for (const StarPair& pair : pairs_) {
            shiftsX_.push_back(stars[pair.to].xPx - activePoints_[pair.from].xPx);
            shiftsY_.push_back(stars[pair.to].yPx - activePoints_[pair.from].yPx);
        }
        const PointPx shake{median(shiftsX_), median(shiftsY_)};
        matchNearest(activePoints_, stars, shake, radiusPx, pairs_);
    }
    const int needed = std::max<int>(options_.minStars,
                                     int(MIN_MATCHED_SHARE * double(std::min(activePoints_.size(), stars.size()))));
    if (int(pairs_.size()) < needed) {
        // Not the field measured so far: either it slid further than a match reaches, or the
        // stars are others altogether. Either way what was gathered no longer applies.
        const bool jumped = shiftVote_.vote(activePoints_, stars, VOTING_STARS, MAX_JUMP_PX, needed).has_value();
        return jumped ? FrameFit::Slid : FrameFit::OtherField;
    }
    // The turn since the last frame, from the stars seen on both: a star last seen frames ago has
    // turned further and would make the turn look faster.
    recentPairs_.clear();
    for (const StarPair& pair : pairs_) {
        const int track = activeTracks_[pair.from];
        if (tracks_[track].lastFrame == frame - 1 && !standsStill(track))
            recentPairs_.push_back(pair);
    }
    const double turn = rigidTurnRadians(activePoints_, stars, recentPairs_);
    // Only stars seen on the last frame have moved for just the time since it.
    const bool recentEnough = int(recentPairs_.size()) >= options_.minStars;
    if (fieldSlid(stars, recentEnough ? recentPairs_ : pairs_, turn, elapsedSeconds, pairTimingDoubtSeconds))
        return FrameFit::Slid;
    bool referenceLost = false;
    turnSinceStart_ = turnSinceReference(stars, turn, referenceLost);
    addToTracks(timeSeconds, stars, frame, pairs_);
    if (referenceLost)
        takeReference(frame);
    lastFrameTime_ = timeSeconds;
    ++framesSinceFit_;
    return FrameFit::Added;
}

bool TurnMeasurement::fitDue() const
{
    const double span = lastFrameTime_ - startSeconds_;
    return framesSinceFit_ >= MIN_FRAMES_BETWEEN_FITS &&
           lastFrameTime_ - lastFitTime_ >= std::max(options_.fitIntervalSeconds, span / FITS_PER_SPAN);
}

// The turn moves the stars' centroid by at most the turn's angle times its distance from the
// pole; a slide of the whole field moves it by more, and by more than the field's own shake. Once
// a fit holds, the move the turn makes is known and anything beyond it is shake or a slide.
bool TurnMeasurement::fieldSlid(std::span<const PointPx> stars, std::span<const StarPair> pairs, double turnRadians,
                                double elapsedSeconds, double timingDoubtSeconds)
{
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
    for (const StarPair& pair : pairs) {
        fromX += activePoints_[pair.from].xPx, fromY += activePoints_[pair.from].yPx;
        toX += stars[pair.to].xPx, toY += stars[pair.to].yPx;
    }
    const double n = double(pairs.size());
    fromX /= n, fromY /= n, toX /= n, toY /= n;
    double moveX = toX - fromX, moveY = toY - fromY;
    double scatter = 0;
    for (const StarPair& pair : pairs) {
        const double dx = stars[pair.to].xPx - activePoints_[pair.from].xPx - moveX;
        const double dy = stars[pair.to].yPx - activePoints_[pair.from].yPx - moveY;
        scatter += dx * dx + dy * dy;
    }
    // The centroid's own error from the stars' scatter on this frame, and the shake the whole field
    // showed on the recent ones, which no single frame's stars can tell from a slide.
    const double pairSigmaPx = std::sqrt(scatter / (2 * n));
    pairScatterPx_ += (pairSigmaPx - pairScatterPx_) / std::min(SCATTER_MEMORY_FRAMES, double(++scatterFrames_));
    const double centroidSigmaPx = pairSigmaPx / std::sqrt(n);
    const bool shakeKnown = movesXPx_.size() >= MIN_SHAKE_FRAMES;
    const double noise = shakeKnown ? SLIDE_FLOOR_PX + SLIDE_NOISE_SIGMAS * std::max(centroidSigmaPx, shakePx_)
                                    : std::max(UNMEASURED_SHAKE_SLIDE_PX, SLIDE_NOISE_SIGMAS * centroidSigmaPx);

    if (turnKnown()) {
        const double angle = fit_.rateRadiansPerSecond * elapsedSeconds;
        const double dx = fromX - fit_.poleXPx, dy = fromY - fit_.poleYPx;
        moveX -= (std::cos(angle) - 1) * dx - std::sin(angle) * dy;
        moveY -= std::sin(angle) * dx + (std::cos(angle) - 1) * dy;
        const double poleDoubt = POLE_DOUBT_SIGMAS * std::max(fit_.sigmaXPx, fit_.sigmaYPx) + POLE_DOUBT_MARGIN_PX;
        const double timingDoubt = std::abs(fit_.rateRadiansPerSecond) * timingDoubtSeconds * std::hypot(dx, dy);
        const bool slid = std::hypot(moveX, moveY) > std::abs(angle) * poleDoubt + timingDoubt + noise;
        if (!slid)
            rememberMove(moveX, moveY);
        return slid || (!shakeKnown && earlyMoveWasSlide());
    }
    const double largestTurn =
        std::max(LARGEST_RATE_FACTOR * expectedRateRadiansPerSecond() * (elapsedSeconds + timingDoubtSeconds),
                 LARGEST_SEEN_TURN_FACTOR * std::abs(turnRadians));
    const bool slid = std::hypot(moveX, moveY) > largestTurn * options_.maxPoleDistancePx + noise;
    if (!slid)
        rememberMove(moveX, moveY);
    return slid || (!shakeKnown && earlyMoveWasSlide());
}

// Once the shake is first measured, the moves judged before it are judged again against it.
bool TurnMeasurement::earlyMoveWasSlide() const
{
    if (movesXPx_.size() != MIN_SHAKE_FRAMES)
        return false;
    const double limit = SLIDE_FLOOR_PX + SLIDE_NOISE_SIGMAS * shakePx_;
    for (size_t i = 0; i < movesXPx_.size(); ++i) {
        if (std::hypot(movesXPx_[i], movesYPx_[i]) > limit)
            return true;
    }
    return false;
}

void TurnMeasurement::rememberMove(double moveXPx, double moveYPx)
{
    if (movesXPx_.size() < SHAKE_FRAMES) {
        movesXPx_.push_back(moveXPx);
        movesYPx_.push_back(moveYPx);
    } else {
        movesXPx_[nextMove_] = moveXPx;
        movesYPx_[nextMove_] = moveYPx;
        nextMove_ = (nextMove_ + 1) % SHAKE_FRAMES;
    }
    // About zero, not about the median: a field that turns moves its centroid steadily by far less
    // than the shake between two frames, and a slow steady move is no shake but is no slide either.
    scratch_.clear();
    for (size_t i = 0; i < movesXPx_.size(); ++i) {
        scratch_.push_back(std::abs(movesXPx_[i]));
        scratch_.push_back(std::abs(movesYPx_[i]));
    }
    shakePx_ = MAD_TO_SIGMA * median(scratch_);
}

bool TurnMeasurement::standsStill(int track) const
{
    return size_t(track) < fit_.rejected.size() && fit_.rejected[size_t(track)];
}

// The turn since the start, measured on the stars that this frame shares with the reference frame
// rather than summed from frame to frame: each frame's turn is measured on the stars it shares with
// the last, and as faint stars come and go the sum of those small turns wanders (on a sky that
// stood still, it read up to 15"/s after half a minute, a line fitted through it claiming 1"/s).
// Against one reference the errors do not add up. Once too few of the reference's stars are
// followed, this frame's turn is summed on once and the frame becomes the reference.
double TurnMeasurement::turnSinceReference(std::span<const PointPx> stars, double frameTurnRadians,
                                           bool& referenceLost)
{
    referencePoints_.clear();
    referencePairs_.clear();
    for (const StarPair& pair : pairs_) {
        const int track = activeTracks_[pair.from];
        if (tracks_[size_t(track)].hasReference && !standsStill(track)) {
            referencePairs_.push_back({int(referencePoints_.size()), pair.to});
            referencePoints_.push_back(tracks_[size_t(track)].reference);
        }
    }
    // A star missed on this frame (a faint one, twinkling) is not lost: it is still followed.
    int followed = 0;
    for (const int track : activeTracks_)
        followed += tracks_[size_t(track)].hasReference;
    referenceLost = int(referencePairs_.size()) < options_.minStars || followed < REFERENCE_KEPT_SHARE * referenceStars_;
    if (referenceLost)
        return turnSinceStart_ + frameTurnRadians;
    // The angle against the reference comes within a half turn; the turn since the start goes on.
    const double turn = referenceTurn_ + rigidTurnRadians(referencePoints_, stars, referencePairs_);
    return turn + 2 * PI * std::round((turnSinceStart_ + frameTurnRadians - turn) / (2 * PI));
}

void TurnMeasurement::takeReference(int frame)
{
    referenceTurn_ = turnSinceStart_;
    referenceStars_ = 0;
    for (StarTrack& track : tracks_) {
        track.hasReference = track.lastFrame == frame;
        track.reference = track.last;
        referenceStars_ += track.hasReference;
    }
}

void TurnMeasurement::addToTracks(double timeSeconds, std::span<const PointPx> stars, int frame,
                                  std::span<const StarPair> pairs)
{
    paired_.assign(stars.size(), 0);
    for (const StarPair& pair : pairs) {
        StarTrack& track = tracks_[size_t(activeTracks_[pair.from])];
        const PointPx& star = stars[pair.to];
        track.last = star;
        track.lastFrame = frame;
        track.lastSeenSeconds = timeSeconds;
        track.binSumXPx += star.xPx;
        track.binSumYPx += star.yPx;
        track.binSumSeconds += timeSeconds;
        ++track.binFrames;
        paired_[pair.to] = 1;
    }
    // A star that appears in the middle of a bin starts its track with the next one.
    const bool binStarting = binFrames_ == 0;
    for (size_t i = 0; i < stars.size(); ++i) {
        if (paired_[i] || int(tracks_.size()) >= MAX_TRACKS)
            continue;
        StarTrack& track = tracks_.emplace_back();
        track.last = stars[i];
        track.lastFrame = frame;
        track.lastSeenSeconds = timeSeconds;
        track.brightness = double(stars.size() - i);
        if (binStarting) {
            track.binSumXPx = stars[i].xPx;
            track.binSumYPx = stars[i].yPx;
            track.binSumSeconds = timeSeconds;
            track.binFrames = 1;
        }
    }
    ++binFrames_;
    binTimeSum_ += timeSeconds;
    binTurnSum_ += turnSinceStart_;
    if (timeSeconds - binStart_ >= BIN_SECONDS && binFrames_ >= MIN_FRAMES_PER_BIN)
        closeBin(timeSeconds);
}

// The bin's point of a track is its mean place on the bin's frames, at their mean time. A track
// missed on some of them (a faint star) has its mean place at its own mean time: once the turn is
// known, that place is turned on to the bin's time; before, only tracks seen on every frame count.
void TurnMeasurement::closeBin(double timeSeconds)
{
    const bool adding = int(binTimes_.size()) < options_.maxBinsPerMeasurement;
    const int bin = int(binTimes_.size());
    const double binTime = binTimeSum_ / binFrames_;
    if (adding) {
        binTimes_.push_back(binTime);
        binTurns_.push_back(binTurnSum_ / binFrames_);
    }
    const bool known = turnKnown();
    for (StarTrack& track : tracks_) {
        const int count = track.binFrames;
        if (adding && (count == binFrames_ || (known && 2 * count >= binFrames_))) {
            const double meanX = track.binSumXPx / count, meanY = track.binSumYPx / count;
            const double angle = fit_.rateRadiansPerSecond * (binTime - track.binSumSeconds / count);
            const double dx = meanX - fit_.poleXPx, dy = meanY - fit_.poleYPx;
            const bool turnOn = count < binFrames_;
            const double x = turnOn ? fit_.poleXPx + std::cos(angle) * dx - std::sin(angle) * dy : meanX;
            const double y = turnOn ? fit_.poleYPx + std::sin(angle) * dx + std::cos(angle) * dy : meanY;
            track.points.push_back({bin, float(x), float(y)});
        }
        track.binSumXPx = track.binSumYPx = track.binSumSeconds = 0;
        track.binFrames = 0;
    }
    binStart_ = timeSeconds;
    binFrames_ = 0;
    binTimeSum_ = binTurnSum_ = 0;
}

// The straight line through the accumulated turn against time. Source: ordinary least squares
// for a slope and its standard error (e.g. Press et al., Numerical Recipes, 3rd ed., 15.2).
bool TurnMeasurement::rateFromTurns(double& rateRadiansPerSecond, double& sigma) const
{
    const size_t n = binTimes_.size();
    if (n < 3)
        return false;
    double meanT = 0, meanA = 0;
    for (size_t k = 0; k < n; ++k)
        meanT += binTimes_[k], meanA += binTurns_[k];
    meanT /= double(n), meanA /= double(n);
    double stt = 0, sta = 0;
    for (size_t k = 0; k < n; ++k) {
        stt += (binTimes_[k] - meanT) * (binTimes_[k] - meanT);
        sta += (binTimes_[k] - meanT) * (binTurns_[k] - meanA);
    }
    if (!(stt > 0))
        return false;
    rateRadiansPerSecond = sta / stt;
    double residuals = 0;
    for (size_t k = 0; k < n; ++k) {
        const double r = binTurns_[k] - meanA - rateRadiansPerSecond * (binTimes_[k] - meanT);
        residuals += r * r;
    }
    sigma = std::sqrt(residuals / double(n - 2) / stt);
    return true;
}

bool TurnMeasurement::nearExpected(double rateRadiansPerSecond) const
{
    const double ratio = std::abs(rateRadiansPerSecond) / expectedRateRadiansPerSecond();
    return ratio <= options_.rateTolerance && ratio >= 1 / options_.rateTolerance;
}

bool TurnMeasurement::surelyOff(double rateRadiansPerSecond, double sigma) const
{
    return !nearExpected(rateRadiansPerSecond) &&
           std::abs(std::abs(rateRadiansPerSecond) - expectedRateRadiansPerSecond()) > RATE_SIGNIFICANCE_SIGMAS * sigma;
}

void TurnMeasurement::sayNotSidereal(double rateRadiansPerSecond)
{
    fitEstimate_.status = PoleStatus::NotSidereal;
    fitEstimate_.hasRate = true;
    fitEstimate_.rateArcsecPerSecond = std::abs(rateRadiansPerSecond) * ARCSEC_PER_RADIAN;
    fitEstimate_.fieldStill = std::abs(rateRadiansPerSecond) < STILL_FIELD_RATE_SHARE * expectedRateRadiansPerSecond();
}

void TurnMeasurement::fit(std::span<const PointPx> stars)
{
    lastFitTime_ = lastFrameTime_;
    framesSinceFit_ = 0;
    fitEstimate_ = {};
    fitEstimate_.status = fieldMoved_ ? PoleStatus::FieldMoved : PoleStatus::Measuring;
    hasFit_ = false;
    double rate = 0, rateSigma = 0;
    const double span = lastFrameTime_ - startSeconds_;
    if (span < options_.minMeasuringSeconds || int(binTimes_.size()) < MIN_BINS_FOR_FIT ||
        !rateFromTurns(rate, rateSigma))
        return;
    const double expected = expectedRateRadiansPerSecond();
    // A field that does not turn has no centre to fit.
    if (std::abs(rate) < STILL_FIELD_RATE_SHARE * expected && surelyOff(rate, rateSigma)) {
        sayNotSidereal(rate);
        return;
    }

    // The pole is fitted with the rate the sky is known to turn at (the sign from the frame-to-frame
    // turn); the rate is then measured with the pole free, to tell the sky from a moving camera or a
    // video. Things that stand still pull the frame-to-frame turn towards none until a fit has left
    // them out, and a free fit whose pole lies far from the stars can settle on a wrong rate with a
    // wrong pole: the field is said not to be the sky only when both measures say so.
    RigidTurnGuess known = firstGuess(stars, std::copysign(expected, rate));
    fit_ = fitRigidTurn(binTimes_, tracks_, known, MIN_POINTS_PER_TRACK, false);
    if (!fit_.valid)
        return;
    known.poleXPx = fit_.poleXPx;
    known.poleYPx = fit_.poleYPx;
    const RigidTurnFit measured = fitRigidTurn(binTimes_, tracks_, known, MIN_POINTS_PER_TRACK);
    const double measuredRate = measured.valid ? measured.rateRadiansPerSecond : rate;
    const double measuredSigma = measured.valid ? measured.rateSigmaRadiansPerSecond : rateSigma;
    if (surelyOff(measuredRate, measuredSigma) && surelyOff(rate, rateSigma)) {
        fit_ = {};
        sayNotSidereal(measuredRate);
        return;
    }
    fitEstimate_.hasRate = true;
    fitEstimate_.rateArcsecPerSecond = std::abs(measuredRate) * ARCSEC_PER_RADIAN;
    if (!nearExpected(measuredRate) && !nearExpected(rate))
        return;
    widenByJackknife(known.rateRadiansPerSecond);
    hasFit_ = true;
    publishFit();
}

// Where the last fit put the pole; before any, the stars' centroid.
RigidTurnGuess TurnMeasurement::firstGuess(std::span<const PointPx> stars, double rateRadiansPerSecond) const
{
    RigidTurnGuess guess{0, 0, rateRadiansPerSecond};
    if (fit_.valid) {
        guess.poleXPx = fit_.poleXPx;
        guess.poleYPx = fit_.poleYPx;
    } else if (!stars.empty()) {
        for (const PointPx& star : stars)
            guess.poleXPx += star.xPx, guess.poleYPx += star.yPx;
        guess.poleXPx /= double(stars.size());
        guess.poleYPx /= double(stars.size());
    }
    return guess;
}

void TurnMeasurement::publishFit()
{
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
}

bool TurnMeasurement::poleFound() const
{
    return options_.foundSigmaPx > 0 && fitEstimate_.hasPole &&
           std::max(fit_.sigmaXPx, fit_.sigmaYPx) <= options_.foundSigmaPx;
}

// The fit's own errors assume every centroid errs afresh on every frame. A star's centroid also errs
// slowly (a neighbour's glow, the background under it, where it falls on the pixels), which the
// fit cannot see: a jackknife over the stars can. Source: the delete-a-group jackknife variance,
// Efron & Tibshirani, An Introduction to the Bootstrap (1993), 11.2.
void TurnMeasurement::widenByJackknife(double rateRadiansPerSecond)
{
    int groups = std::min(JACKKNIFE_GROUPS, fit_.tracksUsed / 2);
    if (groups < 3)
        return;
    std::vector<double> xs, ys;
    const RigidTurnGuess start{fit_.poleXPx, fit_.poleYPx, rateRadiansPerSecond};
    for (int group = 0; group < groups; ++group) {
        const RigidTurnFit part =
            fitRigidTurn(binTimes_, tracks_, start, MIN_POINTS_PER_TRACK, false, groups, group);
        if (part.valid) {
            xs.push_back(part.poleXPx);
            ys.push_back(part.poleYPx);
        }
    }
    if (xs.size() < 3)
        return;
    // The spread of the leave-a-group-out poles, scaled up by sqrt(groups - 1): from their median
    // absolute deviation, so that one group whose stars cannot carry a fit alone does not make the
    // error meaningless.
    auto spread = [&](std::vector<double>& values) {
        const double centre = median(values);
        for (double& value : values)
            value = std::abs(value - centre);
        return MAD_TO_SIGMA * median(values) * std::sqrt(double(values.size() - 1));
    };
    fit_.sigmaXPx = std::max(fit_.sigmaXPx, spread(xs));
    fit_.sigmaYPx = std::max(fit_.sigmaYPx, spread(ys));
}

}  // namespace kelvane::astro
