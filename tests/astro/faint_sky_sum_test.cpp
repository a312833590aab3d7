#include "faint_sky_sum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvane::astro {
namespace {

TEST(FaintSkySum, SumsOnceADetectionFindsTooFewStarsAndStopsOnceTheSkyClears)
{
    struct Case {
        size_t stars;
        bool summingAfter;
        bool switched;
    };
    // One run of detections, each case after the one before it.
    const Case cases[] = {
        {60, false, false},
        {0, false, false},  // no stars at all is a covered lens, not a faint sky
        {FaintSkySum::FEWEST_STARS, false, false},
        {FaintSkySum::FEWEST_STARS - 1, true, true},
        {3, true, false},
        // The sums show several times the stars a single frame does; they go on below the clear sky.
        {FaintSkySum::CLEAR_SKY_STARS - 1, true, false},
        {0, true, false},
        {FaintSkySum::CLEAR_SKY_STARS, false, true},
        {1, true, true},
    };
    FaintSkySum sum(4);
    for (const Case& c : cases) {
        EXPECT_EQ(sum.detected(c.stars), c.switched) << c.stars << " stars";
        EXPECT_EQ(sum.summing(), c.summingAfter) << c.stars << " stars";
        EXPECT_EQ(sum.framesSummed(), c.summingAfter ? FaintSkySum::FRAMES : 1);
    }
    sum.reset();
    EXPECT_FALSE(sum.summing());
}

TEST(FaintSkySum, GivesSingleFramesAsTheyAreAndSumsAsTheMeanOfFramesAtTheirMeanTime)
{
    FaintSkySum sum(2);
    const std::vector<uint32_t> frame = {0x00102030, 0x00FFFFFF};
    double analysedSeconds = 0;
    EXPECT_EQ(sum.add(frame.data(), 5.0, analysedSeconds), frame.data());
    EXPECT_EQ(analysedSeconds, 5.0);

    ASSERT_TRUE(sum.detected(4));
    std::vector<std::vector<uint32_t>> frames;
    for (int k = 0; k < FaintSkySum::FRAMES; ++k)
        frames.push_back({uint32_t(k) << 16 | uint32_t(2 * k) << 8 | 100, 0x00FFFFFF});
    for (int k = 0; k + 1 < FaintSkySum::FRAMES; ++k)
        EXPECT_EQ(sum.add(frames[k].data(), 10.0 + k, analysedSeconds), nullptr) << "frame " << k;
    const uint32_t* mean = sum.add(frames.back().data(), 10.0 + FaintSkySum::FRAMES - 1, analysedSeconds);
    ASSERT_NE(mean, nullptr);
    // Red 0..7 and green 0..14 in steps: means 3.5 and 7, rounded half up.
    EXPECT_EQ(mean[0], 0x00040764u);
    EXPECT_EQ(mean[1], 0x00FFFFFFu);
    EXPECT_DOUBLE_EQ(analysedSeconds, 10.0 + (FaintSkySum::FRAMES - 1) / 2.0);
    EXPECT_EQ(sum.add(frames[0].data(), 20.0, analysedSeconds), nullptr) << "the next sum starts afresh";
}

}  // namespace
}  // namespace kelvane::astro
