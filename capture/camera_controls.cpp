#include "camera_controls.h"

#include <cmath>

namespace kelvane {

bool withinRange(const ControlRange& range, double value)
{
    // A hundredth of a step either way: 33.3 ms shown for 33.333 ms must still be taken.
    const double slack = 0.01 * (range.step > 0 ? range.step : 1);
    return std::isfinite(value) && value >= range.minimum - slack && value <= range.maximum + slack;
}

}  // namespace kelvane
