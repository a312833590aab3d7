#pragma once

#include <sstream>
#include <string>

#include "pole_estimate.h"

namespace kelvane::astro {

// An estimate in one line for a failed expectation's message; the panel's and the probe's own
// wording is tested where it lives.
inline std::string describeForTest(const PoleEstimate& estimate)
{
    std::ostringstream line;
    line << "status " << int(estimate.status) << ", stars " << estimate.starsInFrame << ", rate "
         << estimate.rateArcsecPerSecond << "\"/s, measuring " << estimate.measuringSeconds << " s";
    if (estimate.detectionError[0] != '\0')
        line << ", detection: " << estimate.detectionError;
    return line.str();
}

}  // namespace kelvane::astro
