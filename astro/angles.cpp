/*
 * Reduces an angle of either sign to a single period.
 */
#include "angles.h"

#include <cmath>

namespace kelvane::astro {

double wrapPositive(double angle, double period)
{
    double wrapped = std::fmod(angle, period);
    if (wrapped < 0)
        wrapped += period;
    // A tiny negative angle plus period can round to period itself.
    return wrapped >= period ? 0.0 : wrapped;
}

}  // namespace kelvane::astro
