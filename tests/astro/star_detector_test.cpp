/*
 * Runs StarDetector on drawn frames whose star positions are known exactly. makeFrame builds each
 * picture from a star list and a seed, and the detector's centroids are then measured against that
 * list. Frames with no star in them, a null picture and an impossible size must give an empty
 * result.
 */
#include "star_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kelvane::astro {
namespace {

constexpr int WIDTH = 200;
constexpr int HEIGHT = 150;

// Whole coordinates fall on pixel centres; peak is in grey levels above the background of 20.
struct TrueStar {
    double x, y, peak;
};

// A webcam-like frame: grey noise about a dark level, Gaussian stars (sigma 0.9 px) clipped at 255.
std::vector<uint32_t> makeFrame(const std::vector<TrueStar>& stars, unsigned seed, double noise = 3.0)
{
    std::mt19937 draws(seed);
    std::normal_distribution<double> grain(0, noise);
    std::vector<uint32_t> frame(size_t(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double level = 20 + grain(draws);
            for (const TrueStar& star : stars)
                level += star.peak * std::exp(-((x - star.x) * (x - star.x) + (y - star.y) * (y - star.y)) / (2 * 0.81));
            // Clamped while still signed, since a negative level would wrap when made unsigned. A
            // level of 220.4 becomes 220, or 0xDC, and the word 0xDCDCDC.
            const uint32_t v = uint32_t(std::clamp(std::lround(level), 0l, 255l));
            frame[size_t(y) * WIDTH + x] = v << 16 | v << 8 | v;
        }
    }
    return frame;
}

TEST(StarDetector, CentroidsLandOnTheStarsToAFractionOfAPixel)
{
    const std::vector<TrueStar> stars = {{40.3, 30.7, 120}, {150.55, 40.12, 60}, {100.0, 100.5, 200}, {20.8, 130.25, 40}};
    StarDetector detector(WIDTH, HEIGHT);
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const auto frame = makeFrame(stars, seed);
        const auto found = detector.detect(frame.data());
        // The count must match exactly: the nearest-distance check below would not notice extra,
        // false stars.
        ASSERT_EQ(found.size(), stars.size()) << "seed " << seed;
        for (const TrueStar& star : stars) {
            double nearest = 1e9;
            for (const StarCentroid& centroid : found)
                nearest = std::min(nearest, std::hypot(centroid.xPx - star.x, centroid.yPx - star.y));
            // Noise moves a faint star's centroid more, so peaks 60 and 40 get 0.15 px and peaks
            // 120 and 200 only 0.05.
            EXPECT_LT(nearest, star.peak >= 100 ? 0.05 : 0.15) << star.x << "," << star.y << " seed " << seed;
        }
    }
}

TEST(StarDetector, FramesWithoutStarsGiveNone)
{
    StarDetector detector(WIDTH, HEIGHT);
    const std::vector<uint32_t> black(size_t(WIDTH) * HEIGHT, 0);
    EXPECT_TRUE(detector.detect(black.data()).empty());
    const std::vector<uint32_t> white(size_t(WIDTH) * HEIGHT, 0xFFFFFF);
    EXPECT_TRUE(detector.detect(white.data()).empty());
    EXPECT_TRUE(detector.detect(makeFrame({}, 3).data()).empty());
    EXPECT_TRUE(detector.detect(nullptr).empty());
    StarDetector empty(0, -5);
    EXPECT_TRUE(empty.detect(black.data()).empty());
}

}  // namespace
}  // namespace kelvane::astro
