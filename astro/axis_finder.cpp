#include "axis_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "angles.h"
#include "turn_convention.h"

namespace kelvane::astro {

namespace {

// A still picture's stars stay within this of where the first frame saw them (the air's shimmer, a
// JPEG's blocks), and the picture turns less than this from frame to frame.
constexpr double STILL_MATCH_RADIUS_PX = 2.0;
constexpr double STILL_TURN_RADIANS = 0.1 / DEGREES_PER_RADIAN;
constexpr double STILL_SHARE_MATCHED = 0.4;
constexpr int MIN_STILL_MATCHED = 6;

// Matching across the turn: the brightest stars of each set, pairs of them far enough apart for
// their direction to mean something, their lengths equal within the stars' own scatter.
constexpr int VOTING_STARS = 50;
constexpr double MIN_PAIR_LENGTH_PX = 30.0;
constexpr double PAIR_LENGTH_TOLERANCE_PX = 1.0;
constexpr int TURN_BINS = 720;
constexpr double SHIFT_BIN_PX = 4.0;
constexpr int MIN_MATCHED_STARS = 8;
// A rough turn, half a degree off, moves the far stars a few pixels.
constexpr double ROUGH_MATCH_RADIUS_PX = 8.0;
// A turn smaller than this with the stars moved is a slide of the picture (a knob, a bumped tripod).
constexpr double SLIDE_TURN_DEGREES = 2.0;
constexpr double SLIDE_SHIFT_PX = 5.0;
constexpr int JACKKNIFE_GROUPS = 10;

struct Turned {
    double angleRadians = 0;  // as in turn_convention.h
    PointPx fromCentroid;
    PointPx toCentroid;
};

PointPx turned(PointPx point, PointPx centre, double cosine, double sine)
{
    const TurnedOffset offset = turnOffset(point.xPx - centre.xPx, point.yPx - centre.yPx, cosine, sine);
    return {centre.xPx + offset.dx, centre.yPx + offset.dy};
}

// The least-squares rigid turn carrying the paired points, optionally leaving out one group.
Turned fitTurn(std::span<const PointPx> from, std::span<const PointPx> to, std::span<const StarPair> pairs,
               int leftOutGroup = -1)
{
    Turned fit;
    double n = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (int(i % JACKKNIFE_GROUPS) == leftOutGroup)
            continue;
        fit.fromCentroid.xPx += from[pairs[i].from].xPx;
        fit.fromCentroid.yPx += from[pairs[i].from].yPx;
        fit.toCentroid.xPx += to[pairs[i].to].xPx;
        fit.toCentroid.yPx += to[pairs[i].to].yPx;
        ++n;
    }
    if (n == 0)
        return fit;
    fit.fromCentroid = {fit.fromCentroid.xPx / n, fit.fromCentroid.yPx / n};
    fit.toCentroid = {fit.toCentroid.xPx / n, fit.toCentroid.yPx / n};
    double cross = 0, dot = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (int(i % JACKKNIFE_GROUPS) == leftOutGroup)
            continue;
        const double ax = from[pairs[i].from].xPx - fit.fromCentroid.xPx;
        const double ay = from[pairs[i].from].yPx - fit.fromCentroid.yPx;
        const double bx = to[pairs[i].to].xPx - fit.toCentroid.xPx;
        const double by = to[pairs[i].to].yPx - fit.toCentroid.yPx;
        cross += ax * by - ay * bx;
        dot += ax * bx + ay * by;
    }
    fit.angleRadians = std::atan2(cross, dot);
    return fit;
}

// The fixed point of the mount's turn, given the whole turn seen between the two sets and the
// sky's share of it: solves (I - R(mount)) axis = after - R(whole) (before - pole) - R(mount) pole
// for the centroids.
PointPx axisOf(const Turned& whole, double skyRadians, PointPx pole)
{
    const double mount = whole.angleRadians - skyRadians;
    const double c = std::cos(mount), s = std::sin(mount);
    const TurnedOffset carried = turnOffset(whole.fromCentroid.xPx - pole.xPx, whole.fromCentroid.yPx - pole.yPx,
                                            std::cos(whole.angleRadians), std::sin(whole.angleRadians));
    const TurnedOffset poleTurned = turnOffset(pole.xPx, pole.yPx, c, s);
    const double rx = whole.toCentroid.xPx - carried.dx - poleTurned.dx;
    const double ry = whole.toCentroid.yPx - carried.dy - poleTurned.dy;
    // (I - R) = [[1 - c, s], [-s, 1 - c]]; its inverse is [[1 - c, -s], [s, 1 - c]] / (2 (1 - c)).
    const double determinant = 2 * (1 - c);
    return {((1 - c) * rx - s * ry) / determinant, (s * rx + (1 - c) * ry) / determinant};
}

struct StarPairLength {
    int first, second;
    double lengthPx;
    double angleRadians;
};

std::vector<StarPairLength> pairLengths(std::span<const PointPx> stars)
{
    const int count = std::min<int>(int(stars.size()), VOTING_STARS);
    std::vector<StarPairLength> lengths;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const double dx = stars[j].xPx - stars[i].xPx, dy = stars[j].yPx - stars[i].yPx;
            const double length = std::hypot(dx, dy);
            if (length >= MIN_PAIR_LENGTH_PX)
                lengths.push_back({i, j, length, std::atan2(dy, dx)});
        }
    std::sort(lengths.begin(), lengths.end(),
              [](const StarPairLength& a, const StarPairLength& b) { return a.lengthPx < b.lengthPx; });
    return lengths;
}

// Every pairing of a pair before with a pair after of the same length, both ways round.
template <typename Visit>
void forEachPairing(const std::vector<StarPairLength>& before, const std::vector<StarPairLength>& after, Visit visit)
{
    for (const StarPairLength& a : before) {
        auto b = std::lower_bound(after.begin(), after.end(), a.lengthPx - PAIR_LENGTH_TOLERANCE_PX,
                                  [](const StarPairLength& p, double length) { return p.lengthPx < length; });
        for (; b != after.end() && b->lengthPx <= a.lengthPx + PAIR_LENGTH_TOLERANCE_PX; ++b) {
            visit(a.first, a.second, b->first, b->second, b->angleRadians - a.angleRadians);
            visit(a.first, a.second, b->second, b->first, b->angleRadians - a.angleRadians + PI);
        }
    }
}

int turnBin(double radians) { return int(wrapPositive(radians, 2 * PI) / (2 * PI) * TURN_BINS) % TURN_BINS; }

// The shift that most pairings within the turn's bin agree on, after that turn.
std::optional<PointPx> roughShift(std::span<const PointPx> before, std::span<const PointPx> after,
                                  const std::vector<StarPairLength>& beforePairs,
                                  const std::vector<StarPairLength>& afterPairs, int bin, double angleRadians)
{
    const double c = std::cos(angleRadians), s = std::sin(angleRadians);
    const auto key = [](PointPx offset) {
        return (long long)(std::floor(offset.xPx / SHIFT_BIN_PX)) * 1000003LL +
               (long long)(std::floor(offset.yPx / SHIFT_BIN_PX));
    };
    std::unordered_map<long long, int> votes;
    std::vector<PointPx> shifts;
    forEachPairing(beforePairs, afterPairs, [&](int a1, int a2, int b1, int b2, double turn) {
        const int at = turnBin(turn);
        if (at != bin && at != (bin + 1) % TURN_BINS)
            return;
        for (const auto& [a, b] : {std::pair{a1, b1}, std::pair{a2, b2}}) {
            const TurnedOffset moved = turnOffset(before[size_t(a)].xPx, before[size_t(a)].yPx, c, s);
            const PointPx offset{after[size_t(b)].xPx - moved.dx, after[size_t(b)].yPx - moved.dy};
            shifts.push_back(offset);
            ++votes[key(offset)];
        }
    });
    long long bestKey = 0;
    int mostVotes = 0;
    for (const auto& [binKey, count] : votes)
        if (count > mostVotes) {
            mostVotes = count;
            bestKey = binKey;
        }
    double sumX = 0, sumY = 0;
    int counted = 0;
    for (const PointPx& offset : shifts)
        if (key(offset) == bestKey) {
            sumX += offset.xPx;
            sumY += offset.yPx;
            ++counted;
        }
    if (counted == 0)
        return std::nullopt;
    return PointPx{sumX / counted, sumY / counted};
}

// Pairs the stars before, carried by the turn and shift, with the stars after.
void matchCarried(std::span<const PointPx> before, std::span<const PointPx> after, double angleRadians, PointPx shift,
                  double radiusPx, std::vector<StarPair>& pairs)
{
    const double c = std::cos(angleRadians), s = std::sin(angleRadians);
    std::vector<PointPx> carried(before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const TurnedOffset moved = turnOffset(before[i].xPx, before[i].yPx, c, s);
        carried[i] = {moved.dx + shift.xPx, moved.dy + shift.yPx};
    }
    matchNearest(carried, after, {0, 0}, radiusPx, pairs);
}

// The turn most pairs of stars agree on, then the shift most of those pairings agree on. A pair
// after matches a pair before either way round, so the votes peak at the turn and half a turn from
// it alike: the one that carries more stars onto stars wins.
bool roughTurn(std::span<const PointPx> before, std::span<const PointPx> after, double& angleRadians, PointPx& shift)
{
    const std::vector<StarPairLength> beforePairs = pairLengths(before);
    const std::vector<StarPairLength> afterPairs = pairLengths(after);
    std::vector<int> votes(TURN_BINS, 0);
    forEachPairing(beforePairs, afterPairs, [&](int, int, int, int, double turn) { ++votes[turnBin(turn)]; });
    int best = 0, bestVotes = -1;
    for (int bin = 0; bin < TURN_BINS; ++bin) {
        const int windowVotes = votes[bin] + votes[(bin + 1) % TURN_BINS];
        if (windowVotes > bestVotes) {
            bestVotes = windowVotes;
            best = bin;
        }
    }
    if (bestVotes < 3)
        return false;
    size_t mostMatched = 0;
    std::vector<StarPair> pairs;
    for (const int bin : {best, (best + TURN_BINS / 2) % TURN_BINS}) {
        const double angle = (bin + 1) * 2 * PI / TURN_BINS;
        const std::optional<PointPx> found = roughShift(before, after, beforePairs, afterPairs, bin, angle);
        if (!found)
            continue;
        matchCarried(before, after, angle, *found, ROUGH_MATCH_RADIUS_PX, pairs);
        if (pairs.size() > mostMatched) {
            mostMatched = pairs.size();
            angleRadians = angle;
            shift = *found;
        }
    }
    return mostMatched > 0;
}

std::string formatted(const char* format, double a, double b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The stars before paired with the stars after, whatever the turn between: empty, or why not.
std::string pairAcrossTurn(std::span<const PointPx> before, std::span<const PointPx> after,
                           std::vector<StarPair>& pairs)
{
    pairs.clear();
    double angle = 0;
    PointPx shift;
    if (!roughTurn(before, after, angle, shift))
        return "stars lost: the stars after the turn do not match those before it";
    for (const double radius : {ROUGH_MATCH_RADIUS_PX, 3.0, 1.5}) {
        matchCarried(before, after, angle, shift, radius, pairs);
        if (int(pairs.size()) < MIN_MATCHED_STARS)
            break;
        const Turned fit = fitTurn(before, after, pairs);
        angle = fit.angleRadians;
        const TurnedOffset moved =
            turnOffset(fit.fromCentroid.xPx, fit.fromCentroid.yPx, std::cos(angle), std::sin(angle));
        shift = {fit.toCentroid.xPx - moved.dx, fit.toCentroid.yPx - moved.dy};
    }
    if (int(pairs.size()) < MIN_MATCHED_STARS)
        return formatted("stars lost: only %.0f stars matched across the turn (%.0f needed)", double(pairs.size()),
                         double(MIN_MATCHED_STARS));
    return {};
}

}  // namespace

SkyTurn siderealTurn(PointPx refractedPole, bool northernPole, bool mirrored)
{
    return {refractedPole,
            skyTurnSign(northernPole, mirrored) * SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN};
}

void StillStarsCollector::start(std::span<const StarCentroid> stars, double timeSeconds)
{
    std::vector<StarCentroid> brightest(stars.begin(), stars.end());
    std::sort(brightest.begin(), brightest.end(),
              [](const StarCentroid& a, const StarCentroid& b) { return a.flux > b.flux; });
    reference_.clear();
    for (const StarCentroid& star : brightest)
        reference_.push_back({star.xPx, star.yPx});
    sums_.assign(reference_.size(), Sum{});
    for (size_t i = 0; i < reference_.size(); ++i)
        sums_[i] = {reference_[i].xPx, reference_[i].yPx, 1};
    timeSeconds_ = timeSeconds;
    frames_ = reference_.empty() ? 0 : 1;
    shiftX_ = shiftY_ = shiftXX_ = shiftYY_ = 0;
}

bool StillStarsCollector::add(std::span<const StarCentroid> stars, double timeSeconds, const SkyTurn& sky,
                              bool accumulate)
{
    if (reference_.empty())
        return false;
    // Back to the first frame's time, against the sky's turn since.
    const double back = -sky.radiansPerSecond * (timeSeconds - timeSeconds_);
    const double c = std::cos(back), s = std::sin(back);
    carried_.resize(stars.size());
    for (size_t i = 0; i < stars.size(); ++i)
        carried_[i] = turned({stars[i].xPx, stars[i].yPx}, sky.centre, c, s);
    matchNearest(reference_, carried_, {0, 0}, STILL_MATCH_RADIUS_PX, pairs_);
    const size_t fewer = std::min(reference_.size(), carried_.size());
    if (int(pairs_.size()) < MIN_STILL_MATCHED || double(pairs_.size()) < STILL_SHARE_MATCHED * double(fewer))
        return false;
    if (std::abs(rigidTurnRadians(reference_, carried_, pairs_)) > STILL_TURN_RADIANS)
        return false;
    if (!accumulate)
        return true;
    double meanX = 0, meanY = 0;
    for (const StarPair& pair : pairs_) {
        Sum& sum = sums_[size_t(pair.from)];
        sum.x += carried_[size_t(pair.to)].xPx;
        sum.y += carried_[size_t(pair.to)].yPx;
        ++sum.count;
        meanX += carried_[size_t(pair.to)].xPx - reference_[size_t(pair.from)].xPx;
        meanY += carried_[size_t(pair.to)].yPx - reference_[size_t(pair.from)].yPx;
    }
    meanX /= double(pairs_.size());
    meanY /= double(pairs_.size());
    shiftX_ += meanX;
    shiftY_ += meanY;
    shiftXX_ += meanX * meanX;
    shiftYY_ += meanY * meanY;
    ++frames_;
    return true;
}

StillStars StillStarsCollector::result() const
{
    StillStars still;
    still.timeSeconds = timeSeconds_;
    still.frames = frames_;
    for (const Sum& sum : sums_)
        if (2 * sum.count >= frames_)
            still.places.push_back({sum.x / sum.count, sum.y / sum.count});
    // The first frame is the reference of the shifts: the scatter of the others about their mean
    // stands for every frame's.
    const int shifted = frames_ - 1;
    if (shifted >= 2) {
        const double varianceX = (shiftXX_ - shiftX_ * shiftX_ / shifted) / (shifted - 1);
        const double varianceY = (shiftYY_ - shiftY_ * shiftY_ / shifted) / (shifted - 1);
        still.sharedSigmaPx = std::sqrt(std::max(0.0, varianceX + varianceY) / frames_);
    }
    return still;
}

std::optional<PointPx> carryAcrossTurn(const StillStars& before, std::span<const StarCentroid> stars, PointPx point)
{
    std::vector<StarCentroid> brightest(stars.begin(), stars.end());
    std::sort(brightest.begin(), brightest.end(),
              [](const StarCentroid& a, const StarCentroid& b) { return a.flux > b.flux; });
    std::vector<PointPx> after;
    for (const StarCentroid& star : brightest)
        after.push_back({star.xPx, star.yPx});
    std::vector<StarPair> pairs;
    if (int(before.places.size()) < MIN_MATCHED_STARS || !pairAcrossTurn(before.places, after, pairs).empty())
        return std::nullopt;
    const Turned fit = fitTurn(before.places, after, pairs);
    const TurnedOffset offset = turnOffset(point.xPx - fit.fromCentroid.xPx, point.yPx - fit.fromCentroid.yPx,
                                           std::cos(fit.angleRadians), std::sin(fit.angleRadians));
    return PointPx{fit.toCentroid.xPx + offset.dx, fit.toCentroid.yPx + offset.dy};
}

AxisMeasurement measureAxis(const StillStars& before, const StillStars& after, const SkyTurn& sky)
{
    AxisMeasurement measured;
    const auto refuse = [&](std::string reason) {
        measured.reason = std::move(reason);
        return measured;
    };
    if (int(before.places.size()) < MIN_MATCHED_STARS || int(after.places.size()) < MIN_MATCHED_STARS)
        return refuse(formatted("stars lost: %.0f before the turn and %.0f after it are too few",
                                double(before.places.size()), double(after.places.size())));
    std::vector<StarPair> pairs;
    const std::string unmatched = pairAcrossTurn(before.places, after.places, pairs);
    measured.starsMatched = int(pairs.size());
    if (!unmatched.empty())
        return refuse(unmatched);
    const Turned whole = fitTurn(before.places, after.places, pairs);
    const double skyRadians = sky.radiansPerSecond * (after.timeSeconds - before.timeSeconds);
    const double mountRadians = std::remainder(whole.angleRadians - skyRadians, 2 * PI);
    const double mountDegrees = mountRadians * DEGREES_PER_RADIAN;
    measured.mountTurnDegrees = -mountDegrees;
    if (std::abs(mountDegrees) < SLIDE_TURN_DEGREES) {
        const double slidPx = std::hypot(whole.toCentroid.xPx - whole.fromCentroid.xPx,
                                         whole.toCentroid.yPx - whole.fromCentroid.yPx);
        if (slidPx >= SLIDE_SHIFT_PX)
            return refuse(formatted("the picture slid by %.0f px instead of turning: turn the mount in right "
                                    "ascension only",
                                    slidPx));
        return refuse("the picture did not turn: turn the mount in right ascension");
    }
    if (std::abs(mountDegrees) < MIN_AXIS_TURN_DEGREES)
        return refuse(formatted("the turn of %.0f\u00b0 is too small: turn the mount by %.0f\u00b0 or more",
                                std::abs(mountDegrees), ASKED_AXIS_TURN_DEGREES));
    measured.axis = axisOf(whole, skyRadians, sky.centre);
    // The stars' own scatter, by leaving out a tenth of them at a time; the frames' common shake
    // moves the whole set, and the axis by that over the chord of the turn.
    double sumXX = 0, sumYY = 0, meanX = 0, meanY = 0;
    std::vector<PointPx> partial(JACKKNIFE_GROUPS);
    for (int group = 0; group < JACKKNIFE_GROUPS; ++group) {
        partial[size_t(group)] = axisOf(fitTurn(before.places, after.places, pairs, group), skyRadians, sky.centre);
        meanX += partial[size_t(group)].xPx / JACKKNIFE_GROUPS;
        meanY += partial[size_t(group)].yPx / JACKKNIFE_GROUPS;
    }
    for (const PointPx& axis : partial) {
        sumXX += (axis.xPx - meanX) * (axis.xPx - meanX);
        sumYY += (axis.yPx - meanY) * (axis.yPx - meanY);
    }
    const double jackknifeVariance = (JACKKNIFE_GROUPS - 1.0) / JACKKNIFE_GROUPS * (sumXX + sumYY);
    const double chord = 2 * std::sin(std::abs(mountRadians) / 2);
    const double shakeVariance =
        (before.sharedSigmaPx * before.sharedSigmaPx + after.sharedSigmaPx * after.sharedSigmaPx) / (chord * chord);
    measured.sigmaPx = std::sqrt(jackknifeVariance + shakeVariance);
    measured.found = true;
    return measured;
}

void AxisFinder::start()
{
    step_ = AxisStep::HoldStill;
    before_ = {};
    after_ = {};
    movedFrames_ = 0;
    measurement_ = {};
}

void AxisFinder::addFrame(std::span<const StarCentroid> stars, double timeSeconds, const SkyTurn& sky)
{
    switch (step_) {
    case AxisStep::HoldStill:
        if (int(stars.size()) < MIN_STARS) {
            before_ = {};
            return;
        }
        if (!before_.started() || !before_.add(stars, timeSeconds, sky))
            before_.start(stars, timeSeconds);
        if (before_.frames() >= STILL_FRAMES_BEFORE)
            step_ = AxisStep::Turn;
        return;
    case AxisStep::Turn:
        // A frame or two may lose the stars without the mount moving (a gust, a car's lights).
        movedFrames_ =
            before_.add(stars, timeSeconds, sky, before_.frames() < MOST_FRAMES_BEFORE) ? 0 : movedFrames_ + 1;
        if (movedFrames_ >= MOVED_FRAMES) {
            stillBefore_ = before_.result();
            step_ = AxisStep::Settle;
        }
        return;
    case AxisStep::Settle:
        if (int(stars.size()) < MIN_STARS) {
            after_ = {};
            return;
        }
        if (!after_.started() || !after_.add(stars, timeSeconds, skyAfter_))
            startAfter(stars, timeSeconds, sky);
        if (after_.frames() < STILL_FRAMES_AFTER)
            return;
        measurement_ = measureAxis(stillBefore_, after_.result(), sky);
        step_ = measurement_.found ? AxisStep::Measured : AxisStep::Failed;
        return;
    case AxisStep::Idle:
    case AxisStep::Measured:
    case AxisStep::Failed:
        return;
    }
}

// The mount's turn carries the centre of the sky's turn with it: where it went is found from the
// stars, so that the picture after the turn is held to the sky's turn about the right point.
void AxisFinder::startAfter(std::span<const StarCentroid> stars, double timeSeconds, const SkyTurn& sky)
{
    after_.start(stars, timeSeconds);
    skyAfter_ = sky;
    if (sky.radiansPerSecond == 0)
        return;
    if (const std::optional<PointPx> centre = carryAcrossTurn(stillBefore_, stars, sky.centre))
        skyAfter_.centre = *centre;
}

std::string AxisFinder::instruction() const
{
    switch (step_) {
    case AxisStep::Idle:
        return {};
    case AxisStep::HoldStill:
        return "Hold the mount still...";
    case AxisStep::Turn:
        return formatted("Turn the mount in RA by %.0f\u00b0 or more", ASKED_AXIS_TURN_DEGREES);
    case AxisStep::Settle:
        return "Turning: hold still when done...";
    case AxisStep::Measured:
        return formatted("Axis at (%.1f, %.1f)", measurement_.axis.xPx, measurement_.axis.yPx);
    case AxisStep::Failed:
        return "No axis: " + measurement_.reason;
    }
    return {};
}

}  // namespace kelvane::astro
