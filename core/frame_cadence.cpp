/*
 * Derives the next sleep from the last completion and the two spacings up to it; until three
 * frames have completed, nextSleep returns closest.
 */
#include "frame_cadence.h"

#include <algorithm>

namespace kelvane {

void FrameCadence::frameCompleted(Clock::time_point at)
{
    if (lastCompletion_) {
        spacingBefore_ = lastSpacing_;
        lastSpacing_ = at - *lastCompletion_;
    }
    lastCompletion_ = at;
}

std::optional<FrameCadence::Clock::duration> FrameCadence::expectedSpacing() const
{
    if (!lastSpacing_ || !spacingBefore_)
        return std::nullopt;
    return std::min(*lastSpacing_, *spacingBefore_);
}

std::chrono::microseconds FrameCadence::nextSleep(Clock::time_point now, std::chrono::microseconds closest) const
{
    const std::optional<Clock::duration> spacing = expectedSpacing();
    if (!spacing)
        return closest;
    const auto untilDue = std::chrono::duration_cast<std::chrono::microseconds>(*lastCompletion_ + *spacing - now);
    // With a 32 ms spacing and 12 ms gone, 20 ms are left and the sleep is 10 ms. An overdue frame
    // makes the half negative, so closest wins.
    return std::max(closest, untilDue / 2);
}

}  // namespace kelvane
