#include "frame_mean.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvane::astro {
namespace {

// Each channel is averaged on its own and rounded to the nearest count; the mean starts afresh
// once taken, and the brightest channels summed over the most frames do not overflow.
TEST(FrameMean, AveragesEachChannelRoundedAndStartsAfresh)
{
    FrameMean mean(2);
    const std::vector<uint32_t> first = {0x0A0B0C, 0xFF0000};
    const std::vector<uint32_t> second = {0x0B0C0E, 0xFF00FF};
    mean.add(first.data());
    mean.add(second.data());
    std::vector<uint32_t> out(2);
    mean.takeMean(out.data());
    EXPECT_EQ(out[0], 0x0B0C0Du);  // 10.5 -> 11, 11.5 -> 12, 13
    EXPECT_EQ(out[1], 0xFF0080u);  // 127.5 -> 128
    EXPECT_EQ(mean.frames(), 0);

    const std::vector<uint32_t> white = {0xFFFFFF, 0xFFFFFF};
    for (int frame = 0; frame < FrameMean::MOST_FRAMES; ++frame)
        mean.add(white.data());
    mean.takeMean(out.data());
    EXPECT_EQ(out[0], 0xFFFFFFu);
    EXPECT_EQ(out[1], 0xFFFFFFu);
}

}  // namespace
}  // namespace kelvane::astro
