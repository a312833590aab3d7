#pragma once

#include <algorithm>
#include <vector>

namespace kelvane::astro {

// 1.4826 times the median absolute deviation estimates a normal spread.
inline constexpr double MAD_TO_SIGMA = 1.4826;

// The middle value (the upper of the two middle ones for an even count); reorders values, which
// must not be empty. A few wrongly paired stars do not move it as they move a mean.
inline double median(std::vector<double>& values)
{
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace kelvane::astro
