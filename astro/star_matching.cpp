/*
 * Compares two lists of points to find how the later one has moved from the earlier.
 * ShiftVote::vote estimates a common shift without knowing which points belong together,
 * matchNearest pairs points once a shift is given, and rigidTurnRadians gets a rotation from such
 * pairs. Shifts are later minus earlier throughout, so a voted shift can go straight into
 * matchNearest. A pair holds indices, so it is meaningful only with the two lists it was made
 * from.
 */
#include "star_matching.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::astro {

void matchNearest(std::span<const PointPx> from, std::span<const PointPx> to, PointPx shiftPx, double radiusPx,
                  std::vector<StarPair>& pairs)
{
    pairs.clear();
    const double radiusSquared = radiusPx * radiusPx;
    for (int t = 0; t < int(to.size()); ++t) {
        int nearest = -1;
        // Starting at the radius with a strict comparison leaves out a point exactly radiusPx
        // away; of equally near earlier points, the first in the list wins.
        double nearestSquared = radiusSquared;
        for (int f = 0; f < int(from.size()); ++f) {
            // What remains after the shift is taken off: from 10, to 12 and a shift of 3 leave -1.
            const double dx = to[t].xPx - from[f].xPx - shiftPx.xPx;
            const double dy = to[t].yPx - from[f].yPx - shiftPx.yPx;
            const double squared = dx * dx + dy * dy;
            if (squared < nearestSquared) {
                nearestSquared = squared;
                nearest = f;
            }
        }
        if (nearest >= 0)
            pairs.push_back({nearest, t});
    }
    // One to one: of several claims on one earlier point, the nearest stays.
    auto distanceSquared = [&](const StarPair& pair) {
        const double dx = to[pair.to].xPx - from[pair.from].xPx - shiftPx.xPx;
        const double dy = to[pair.to].yPx - from[pair.from].yPx - shiftPx.yPx;
        return dx * dx + dy * dy;
    };
    std::sort(pairs.begin(), pairs.end(), [&](const StarPair& a, const StarPair& b) {
        return a.from != b.from ? a.from < b.from : distanceSquared(a) < distanceSquared(b);
    });
    // std::unique keeps the first of each run, which the sort has made the nearest claim. A later
    // point that loses its claim is dropped, not offered its second-nearest, and the pairs come
    // out ordered by their earlier index.
    pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const StarPair& a, const StarPair& b) { return a.from == b.from; }),
                pairs.end());
}

namespace {
constexpr double VOTE_BIN_PX = 2.0;
}

std::optional<PointPx> ShiftVote::vote(std::span<const PointPx> from, std::span<const PointPx> to, int maxPoints,
                                       double maxShiftPx, int minVotes)
{
    const int fromCount = std::min<int>(int(from.size()), maxPoints);
    const int toCount = std::min<int>(int(to.size()), maxPoints);
    // An odd side gives zero shift a bin of its own in the middle: a limit of 5 px gives 2 * 3 + 1
    // = 7 bins, with half = 3.
    const int side = 2 * int(std::ceil(maxShiftPx / VOTE_BIN_PX)) + 1;
    const int half = side / 2;
    tally_.assign(size_t(side) * side, 0);
    shifts_.clear();
    // Bins are centred on multiples of the bin width, and floor keeps them equally wide on both
    // sides of zero. A shift of 3.1 px gives floor(2.05) = 2, the bin for 3 up to 5 px.
    auto binOf = [&](double shift) { return int(std::floor(shift / VOTE_BIN_PX + 0.5)) + half; };
    for (int f = 0; f < fromCount; ++f) {
        for (int t = 0; t < toCount; ++t) {
            const int bx = binOf(to[t].xPx - from[f].xPx);
            const int by = binOf(to[t].yPx - from[f].yPx);
            if (bx < 0 || by < 0 || bx >= side || by >= side)
                continue;
            uint16_t& count = tally_[size_t(by) * side + bx];
            // Stops at the largest count instead of wrapping round to zero, which would throw away
            // the strongest bin.
            if (count < std::numeric_limits<uint16_t>::max())
                ++count;
        }
    }
    // A true shift may fall on a corner of the bins: the best 2 x 2 block of bins wins.
    int bestVotes = 0, bestX = 0, bestY = 0;
    for (int by = 0; by + 1 < side; ++by) {
        for (int bx = 0; bx + 1 < side; ++bx) {
            const size_t at = size_t(by) * side + bx;
            const int votes = tally_[at] + tally_[at + 1] + tally_[at + side] + tally_[at + side + 1];
            if (votes > bestVotes) {
                bestVotes = votes;
                bestX = bx;
                bestY = by;
            }
        }
    }
    if (bestVotes < minVotes)
        return std::nullopt;
    // The mean of the shifts that voted for the winning block.
    const double centreX = (bestX - half + 0.5) * VOTE_BIN_PX;
    // The centre is the corner the four bins share. With half = 3 and a best index of 4, the bins
    // are centred on 2 and 4 px, the corner is at 3 px, and the block spans 1 to 5 px.
    const double centreY = (bestY - half + 0.5) * VOTE_BIN_PX;
    double sumX = 0, sumY = 0;
    int count = 0;
    // The tally holds counts only, so the pairs are gone through again to average their real
    // shifts, which is finer than the bin width.
    for (int f = 0; f < fromCount; ++f) {
        for (int t = 0; t < toCount; ++t) {
            const double dx = to[t].xPx - from[f].xPx;
            const double dy = to[t].yPx - from[f].yPx;
            if (std::abs(dx - centreX) <= VOTE_BIN_PX && std::abs(dy - centreY) <= VOTE_BIN_PX) {
                sumX += dx;
                sumY += dy;
                ++count;
            }
        }
    }
    if (count == 0)
        return std::nullopt;
    return PointPx{sumX / count, sumY / count};
}

double rigidTurnRadians(std::span<const PointPx> from, std::span<const PointPx> to, std::span<const StarPair> pairs)
{
    // A single pair sits on its own centroid and so has no direction to compare.
    if (pairs.size() < 2)
        return 0;
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
    for (const StarPair& pair : pairs) {
        fromX += from[pair.from].xPx;
        fromY += from[pair.from].yPx;
        toX += to[pair.to].xPx;
        toY += to[pair.to].yPx;
    }
    const double n = double(pairs.size());
    // Taking each list's own centroid off removes any common shift, so only the turn is left.
    fromX /= n, fromY /= n, toX /= n, toY /= n;
    double cross = 0, dot = 0;
    for (const StarPair& pair : pairs) {
        const double ax = from[pair.from].xPx - fromX, ay = from[pair.from].yPx - fromY;
        const double bx = to[pair.to].xPx - toX, by = to[pair.to].yPx - toY;
        // Each product grows with the distances from the centroids, so far-out stars count for
        // more than central ones. An arm (1, 0) carried to (0, 1) adds 1 to cross and 0 to dot, a
        // quarter turn.
        cross += ax * by - ay * bx;
        dot += ax * bx + ay * by;
    }
    // Needs no division, and the two signs place the angle in the full range from -pi to pi.
    return std::atan2(cross, dot);
}

}  // namespace kelvane::astro
