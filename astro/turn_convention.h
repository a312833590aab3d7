#pragma once

// One sign for a turn on the picture, for every room that measures one (the pole finder) or draws
// one (the simulated sky).
//
// The picture's x axis runs right and its y axis down. A positive angle turns the picture
// clockwise as it is seen on the screen: about a centre c, the point c + (dx, dy) goes to
//     c + (dx cos a - dy sin a, dx sin a + dy cos a),
// the textbook rotation of a plane whose y runs up, which looks clockwise once y runs down.
//
// Facing its pole, the northern sky turns counter-clockwise on an unmirrored picture, so its turn
// is negative; the southern sky's is positive; a mirror (a star diagonal) reverses either.
namespace kelvane::astro {

struct TurnedOffset {
    double dx;
    double dy;
};

// An offset from the centre of a turn, turned by the angle whose cosine and sine are given.
constexpr TurnedOffset turnOffset(double dx, double dy, double cosine, double sine)
{
    return {dx * cosine - dy * sine, dx * sine + dy * cosine};
}

// +1 or -1: the sign of the sky's turn on the picture, facing the northern or the southern pole.
constexpr double skyTurnSign(bool northernPole, bool mirrored)
{
    return (northernPole ? -1.0 : 1.0) * (mirrored ? -1.0 : 1.0);
}

}  // namespace kelvane::astro
