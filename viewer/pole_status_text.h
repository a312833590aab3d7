#pragma once

#include "pole_finder.h"

namespace kelvane {

// What the finder is doing, or why it has no pole, in two short lines for a narrow panel. Written
// into fixed buffers, so that a frame loop can show it without allocating.
struct PoleStatusLines {
    char headline[64] = {};
    char detail[64] = {};
};

// expectedRateArcsecPerSecond: the rate the finder was told to expect.
void describePole(const astro::PoleEstimate& estimate, double expectedRateArcsecPerSecond, PoleStatusLines& lines);

}  // namespace kelvane
