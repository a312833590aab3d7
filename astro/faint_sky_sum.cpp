/*
 * Chooses between single frames and means of FRAMES frames by two thresholds: fewer than 12 stars
 * start the sums, 72 end them. Each switch drops the partial sum, so no mean mixes frames from
 * before and after it.
 */
#include "faint_sky_sum.h"

namespace kelvane::astro {

FaintSkySum::FaintSkySum(size_t frameWords) : sum_(frameWords), mean_(frameWords) {}

bool FaintSkySum::detected(size_t stars)
{
    // Zero stars do not start the sums, but while summing they do not end them either.
    const bool summing = summing_ ? stars < size_t(CLEAR_SKY_STARS) : stars > 0 && stars < size_t(FEWEST_STARS);
    if (summing == summing_)
        return false;
    summing_ = summing;
    sum_.clear();
    timeSumSeconds_ = 0;
    return true;
}

const uint32_t* FaintSkySum::add(const uint32_t* frame, double timeSeconds, double& analysedSeconds)
{
    analysedSeconds = timeSeconds;
    if (!summing_)
        return frame;
    sum_.add(frame);
    timeSumSeconds_ += timeSeconds;
    if (sum_.frames() < FRAMES)
        return nullptr;
    analysedSeconds = timeSumSeconds_ / FRAMES;
    timeSumSeconds_ = 0;
    sum_.takeMean(mean_.data());
    return mean_.data();
}

void FaintSkySum::reset()
{
    summing_ = false;
    sum_.clear();
    timeSumSeconds_ = 0;
}

}  // namespace kelvane::astro
