#pragma once

#include <string>

#include "pole_finder.h"

// What the pole finder is doing, or why it has no pole, as one line for the command line.
std::string poleStatusLine(const kelvane::astro::PoleEstimate& estimate);
