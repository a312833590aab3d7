#pragma once

#include <string>

#include "pole_finder.h"

namespace kelvane::astro {

// One plain line on what the finder is doing or why it has no pole, for the panel and the probe.
// expectedRateArcsecPerSecond: the rate the finder was told to expect.
std::string poleStatusLine(const PoleEstimate& estimate, double expectedRateArcsecPerSecond);

}  // namespace kelvane::astro
