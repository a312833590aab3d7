#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "picture_stretch.h"

namespace kelvane {
namespace {

constexpr int WIDTH = 200;
constexpr int HEIGHT = 150;
// A webcam's night sky is bluer than it is red.
constexpr uint32_t SKY_WORD = 12u << 16 | 14u << 8 | 21u;

uint32_t grey(int level) { return uint32_t(level) << 16 | uint32_t(level) << 8 | uint32_t(level); }

uint32_t plus(uint32_t word, int levels)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t(std::clamp(int(word >> shift & 0xFF) + levels, 0, 255)) << shift;
    return out;
}

// The sky with a level of noise either way, a few stars three levels above it and one bright star,
// the stars' centres on the sampled grid's rows and columns as a bright star's core always spans some.
std::vector<uint32_t> faintSky(uint32_t skyWord, int brightPeak)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-1, 1);
    std::vector<uint32_t> frame(size_t(WIDTH) * HEIGHT);
    for (uint32_t& word : frame)
        word = plus(skyWord, noise(random));
    for (int star : {12, 20, 28})
        frame[size_t(star) * WIDTH + 3 * star] = plus(skyWord, 3);
    frame[size_t(100) * WIDTH + 148] = plus(skyWord, brightPeak);
    return frame;
}

TEST(StretchTableTest, BackgroundIsBlackWhiteIsWhiteAndAStarThreeLevelsUpShowsAsAMidGrey)
{
    struct Case {
        int whiteAboveBackground;
        int above;
        int atLeast;
        int atMost;
    };
    const Case cases[] = {
        {235, 0, 0, 0},       // the sky itself
        {235, 3, 60, 120},    // a star of magnitude 8 on a sky at 20, white at a saturated star
        {235, 235, 255, 255}, // the bright star
        {235, 255, 255, 255}, // beyond white
        {MIN_WHITE_ABOVE_BACKGROUND, 3, 60, 200},
        {MIN_WHITE_ABOVE_BACKGROUND, MIN_WHITE_ABOVE_BACKGROUND + 1, 255, 255},
        {0, 1, 255, 255},     // a flat frame: white can be no lower than one level
    };
    for (const Case& c : cases) {
        const LevelTable table = stretchTable(c.whiteAboveBackground);
        EXPECT_GE(table[c.above], c.atLeast) << "white " << c.whiteAboveBackground << ", " << c.above << " above";
        EXPECT_LE(table[c.above], c.atMost) << "white " << c.whiteAboveBackground << ", " << c.above << " above";
    }
}

// The curve flattens towards white, where neighbouring levels may share an output; among the faint
// levels, where stars are told from the sky and from each other, each level is a step of its own.
TEST(StretchTableTest, KeepsTheOrderOfLevelsAndSeparatesEveryFaintLevel)
{
    constexpr int FAINT_LEVELS = 12;
    for (int white : {1, 24, 100, 255}) {
        const LevelTable table = stretchTable(white);
        for (int above = 1; above < 256; ++above) {
            EXPECT_GE(table[above], table[above - 1]) << "white " << white << ", " << above << " above";
            if (above <= std::min(white, FAINT_LEVELS))
                EXPECT_GT(table[above], table[above - 1]) << "white " << white << ", " << above << " above";
        }
    }
}

TEST(ApplyLevelTableTest, EachChannelFromItsOwnBackgroundAndTheTopByteCleared)
{
    const LevelTable table = stretchTable(100);
    const uint32_t in[] = {SKY_WORD, plus(SKY_WORD, -5), plus(SKY_WORD, 3), 0xFF000000u | plus(SKY_WORD, 100), 0x00FFFFFFu};
    uint32_t out[std::size(in)] = {};
    applyLevelTable(in, out, std::size(in), SKY_WORD, table);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u) << "below the background is black";
    EXPECT_EQ(out[2], grey(table[3])) << "three levels up in every channel is a grey";
    EXPECT_EQ(out[3], grey(255)) << "white, and the unused top byte is not shown";
    EXPECT_EQ(out[4], grey(255));
}

TEST(ApplyLevelTableTest, TheFastPathEqualsOneWordAtATimeAtEveryLength)
{
    std::mt19937 random(11);
    std::vector<uint32_t> in(1003);
    std::generate(in.begin(), in.end(), std::ref(random));
    const LevelTable table = stretchTable(37);
    for (size_t count : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(64), in.size()}) {
        std::vector<uint32_t> fast(count + 1, 0xDEADBEEF), slow(count + 1, 0xDEADBEEF);
        applyLevelTable(in.data(), fast.data(), count, 0x00304050, table);
        applyLevelTableScalar(in.data(), slow.data(), count, 0x00304050, table);
        EXPECT_EQ(fast, slow) << count << " words";
        EXPECT_EQ(fast[count], 0xDEADBEEF) << "written past " << count << " words";
    }
}

TEST(MeasureStretchLevelsTest, BackgroundAtEachChannelsMedianWhiteAtTheBrightestStar)
{
    const std::vector<uint32_t> sky = faintSky(SKY_WORD, 200);
    const StretchLevels levels = measureStretchLevels(sky.data(), WIDTH, HEIGHT);
    EXPECT_EQ(levels.backgroundWord, SKY_WORD);
    EXPECT_EQ(levels.whiteAboveBackground, 200);

    const std::vector<uint32_t> starless = faintSky(SKY_WORD, 0);
    EXPECT_EQ(measureStretchLevels(starless.data(), WIDTH, HEIGHT).whiteAboveBackground, MIN_WHITE_ABOVE_BACKGROUND);
}

TEST(PictureStretchTest, AFaintStarShowsSixtyLevelsAboveTheSkyAndTheBrightStarWhite)
{
    const std::vector<uint32_t> sky = faintSky(grey(20), 235);
    std::vector<uint32_t> shown(sky.size());
    PictureStretch stretch;
    stretch.stretch(sky.data(), WIDTH, HEIGHT, shown.data());
    EXPECT_GE(shown[size_t(12) * WIDTH + 36] & 0xFF, 60u);
    EXPECT_EQ(shown[size_t(50) * WIDTH + 50] >> 8 & 0xFF, 0u) << "the sky is not black";
    EXPECT_EQ(shown[size_t(100) * WIDTH + 148], grey(255));
}

TEST(PictureStretchTest, LevelsFollowTheSkyEveryFewFramesNotEveryFrame)
{
    const std::vector<uint32_t> dark = faintSky(grey(20), 235);
    const std::vector<uint32_t> hazy = faintSky(grey(40), 215);
    std::vector<uint32_t> shown(dark.size());
    PictureStretch stretch;
    stretch.stretch(dark.data(), WIDTH, HEIGHT, shown.data());
    for (int frame = 1; frame < PictureStretch::FRAMES_PER_MEASURE; ++frame) {
        stretch.stretch(hazy.data(), WIDTH, HEIGHT, shown.data());
        EXPECT_EQ(stretch.levels().backgroundWord, grey(20)) << "frame " << frame;
    }
    stretch.stretch(hazy.data(), WIDTH, HEIGHT, shown.data());
    EXPECT_EQ(stretch.levels().backgroundWord, grey(40));
    EXPECT_GE(shown[size_t(12) * WIDTH + 36] & 0xFF, 60u) << "the faint star is lost in the brighter sky";

    stretch.stretch(dark.data(), WIDTH, HEIGHT, shown.data());
    EXPECT_EQ(stretch.levels().backgroundWord, grey(40));
    stretch.remeasure();
    stretch.stretch(dark.data(), WIDTH, HEIGHT, shown.data());
    EXPECT_EQ(stretch.levels().backgroundWord, grey(20)) << "asked to, the stretch measures at once";
}

}  // namespace
}  // namespace kelvane
