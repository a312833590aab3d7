/*
 * Adds frames into one 16-bit sum per channel and packs their rounded mean back into pixel words.
 */
#include "frame_mean.h"

#include <algorithm>

namespace kelvane::astro {

void FrameMean::add(const uint32_t* frame)
{
    uint16_t* sums = sums_.data();
    const size_t words = frameWords();
    for (size_t i = 0; i < words; ++i) {
        const uint32_t word = frame[i];
        // Callers must keep to MOST_FRAMES: 256 × 255 = 65280 still fits.
        sums[CHANNELS * i] += uint16_t((word >> 16) & 255);
        sums[CHANNELS * i + 1] += uint16_t((word >> 8) & 255);
        sums[CHANNELS * i + 2] += uint16_t(word & 255);
    }
    ++frames_;
}

void FrameMean::takeMean(uint32_t* mean)
{
    // With no frames added this divides by 1 and gives black.
    const uint32_t count = uint32_t(std::max(frames_, 1));
    // Rounds to nearest: a sum of 20 over 8 frames gives (20 + 4) / 8 = 3.
    const uint32_t half = count / 2;
    const uint16_t* sums = sums_.data();
    const size_t words = frameWords();
    for (size_t i = 0; i < words; ++i)
        mean[i] = (sums[CHANNELS * i] + half) / count << 16 | (sums[CHANNELS * i + 1] + half) / count << 8 |
                  (sums[CHANNELS * i + 2] + half) / count;
    clear();
}

void FrameMean::clear()
{
    std::fill(sums_.begin(), sums_.end(), 0);
    frames_ = 0;
}

}  // namespace kelvane::astro
