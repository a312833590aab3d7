#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::astro {

struct PointPx {
    double xPx = 0;
    double yPx = 0;
};

struct StarPair {
    int from;  // index into the earlier list
    int to;    // index into the later list
};

// Pairs points of `to` with points of `from` moved by shiftPx, each with its nearest within radiusPx,
// one to one (where two claim the same point, the nearer keeps it). pairs is cleared first.
void matchNearest(std::span<const PointPx> from, std::span<const PointPx> to, PointPx shiftPx, double radiusPx,
                  std::vector<StarPair>& pairs);

// The one shift that carries many points of one list onto points of the other, by a vote over all
// pairs of their brightest points; none when no shift wins clearly. Keeps its tally between calls so
// that a caller voting frame after frame allocates nothing.
class ShiftVote {
public:
    // Only the first maxPoints of each list vote: pass the brightest first.
    std::optional<PointPx> vote(std::span<const PointPx> from, std::span<const PointPx> to, int maxPoints,
                                double maxShiftPx, int minVotes);

private:
    std::vector<uint16_t> tally_;
    std::vector<PointPx> shifts_;
};

// The angle of the rigid turn that best carries the paired points of `from` onto those of `to`
// (least squares over all pairs, about their centroids), radians, counter-clockwise for x right and y
// up, i.e. clockwise on a picture whose y runs down. Source: the two-dimensional Procrustes solution,
// Umeyama, IEEE PAMI 13 (1991) 376.
double rigidTurnRadians(std::span<const PointPx> from, std::span<const PointPx> to, std::span<const StarPair> pairs);

}  // namespace kelvane::astro
