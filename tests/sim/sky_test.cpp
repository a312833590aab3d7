/*
 * Checks the simulated sky by the pixels it draws: repeatable frames, a background no higher than
 * the trail key, a few stars above it that turn about the pole, and no writes past the picture.
 * render() draws frames with one shared renderer, and brightSpots() groups the pixels whose
 * trailKey() exceeds TRAIL_KEY into star centres. The turning test moves each centre with turned()
 * and looks for it in a later frame. Tests of repeatability, background and other sizes build
 * renderers of their own.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"

namespace {

using kelvane::SkyPoint;
using kelvane::SkyRenderer;

constexpr uint32_t TRAIL_KEY = 0x404040;
constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

// The key the trail recorder compares: blue first, then green, then red.
uint32_t trailKey(uint32_t word)
{
    // Blue weighs most: 0x000041 gives 0x410000, above the key, while 0xFFFF3F gives 0x3FFFFF,
    // below it despite full red and green.
    return ((word >> 16) & 0xFF) + 256 * ((word >> 8) & 0xFF) + 65536 * (word & 0xFF);
}

// The demonstration sky at the usual size, built once: building one is the costly part.
const SkyRenderer& demonstrationSky()
{
    // Made on the first call and kept until the program ends, so the tests share it in whatever
    // order they run.
    static const SkyRenderer sky(WIDTH, HEIGHT);
    return sky;
}

std::vector<uint32_t> render(int64_t frame)
{
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    demonstrationSky().render(frame, picture.data());
    return picture;
}

TEST(Sky, SameFrameNumberGivesSamePicture)
{
    std::vector<uint32_t> first = render(1234);
    std::vector<uint32_t> fromOwnRenderer(first.size());
    SkyRenderer renderer(WIDTH, HEIGHT);
    // Drawing frame 99 first would expose anything carried over into frame 1234.
    renderer.render(99, fromOwnRenderer.data());  // a renderer holds no state from frame to frame
    renderer.render(1234, fromOwnRenderer.data());
    EXPECT_EQ(first, fromOwnRenderer);
    EXPECT_NE(render(1234), render(1235)) << "noise and stars change from frame to frame";
}

TEST(Sky, BackgroundNeverReachesTheTrailKey)
{
    SkyRenderer renderer(WIDTH, HEIGHT);
    std::vector<uint32_t> picture(WIDTH * HEIGHT);
    uint32_t highest = 0;
    for (int64_t frame = 0; frame < 120; ++frame) {
        // The factor spreads the 120 samples over frame numbers 0 to 942361 instead of taking
        // neighbours.
        renderer.renderBackground(frame * 7919, picture.data());
        for (uint32_t word : picture)
            highest = std::max(highest, trailKey(word));
    }
    // Equality is allowed because brightSpots() counts only pixels strictly above the key.
    EXPECT_LE(highest, TRAIL_KEY);
    EXPECT_GT(highest, 0u) << "a night sky is dark, not black";
}

struct Spot {
    double x;
    double y;
    int peakBlue;
};

// The centres of the patches of pixels above the trail key: the bright stars, as a trail records them.
std::vector<Spot> brightSpots(const std::vector<uint32_t>& picture)
{
    // Pixels are marked when queued, not when taken out, so none is queued twice or lands in two
    // spots.
    std::vector<int> seen(picture.size());
    std::vector<Spot> spots;
    std::vector<int> pending;
    for (size_t start = 0; start < picture.size(); ++start) {
        if (seen[start] || trailKey(picture[start]) <= TRAIL_KEY)
            continue;
        double sumX = 0, sumY = 0, weight = 0;
        int peakBlue = 0;
        pending.assign(1, int(start));
        seen[start] = 1;
        while (!pending.empty()) {
            int at = pending.back();
            pending.pop_back();
            int x = at % WIDTH, y = at / WIDTH;
            // Above the key, blue is at least 64, so a patch's weight cannot be zero when the
            // centre is divided by it.
            double w = picture[at] & 0xFF;
            peakBlue = std::max(peakBlue, int(w));
            sumX += w * x;
            sumY += w * y;
            weight += w;
            // Only side neighbours join a patch; pixels that touch at a corner alone make separate
            // spots.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= WIDTH || ny >= HEIGHT)
                    continue;
                int next = ny * WIDTH + nx;
                if (!seen[next] && trailKey(picture[next]) > TRAIL_KEY) {
                    seen[next] = 1;
                    pending.push_back(next);
                }
            }
        }
        spots.push_back({sumX / weight, sumY / weight, peakBlue});
    }
    return spots;
}

TEST(Sky, AFewStarsAreBrighterThanTheTrailKey)
{
    std::vector<uint32_t> picture = render(0);
    size_t above = std::count_if(picture.begin(), picture.end(), [](uint32_t w) { return trailKey(w) > TRAIL_KEY; });
    EXPECT_GE(brightSpots(picture).size(), 5u);
    EXPECT_LT(above, picture.size() / 100) << "trails should be lines of light on a dark sky";
}

SkyPoint turned(Spot spot, SkyPoint pole, double degrees)
{
    // Counter-clockwise on a picture whose y axis points down.
    double angle = degrees * std::numbers::pi / 180;
    // With y pointing down, a spot 100 px right of the pole has dx = 100, dy = 0; turned by 90
    // degrees it lands at pole.y - 100, straight above the pole.
    double dx = spot.x - pole.x, dy = spot.y - pole.y;
    return {pole.x + dx * std::cos(angle) + dy * std::sin(angle), pole.y - dx * std::sin(angle) + dy * std::cos(angle)};
}

TEST(Sky, StarsTurnCounterClockwiseAboutThePoleAtADegreeASecond)
{
    SkyPoint pole = kelvane::skyPole(WIDTH, HEIGHT);
    EXPECT_GT(std::hypot(pole.x - WIDTH / 2.0, pole.y - HEIGHT / 2.0), 50) << "the pole lies off the centre";

    const int frames = 300;  // ten seconds
    std::vector<Spot> later = brightSpots(render(frames));
    int followed = 0;
    for (Spot star : brightSpots(render(0))) {
        SkyPoint expected = turned(star, pole, frames * kelvane::SKY_DEGREES_PER_FRAME);
        // The 10 px margin leaves out stars whose patch the border could cut, which would shift
        // the measured centre.
        bool wellInside = expected.x > 10 && expected.y > 10 && expected.x < WIDTH - 10 && expected.y < HEIGHT - 10;
        // Near the pole ten degrees is too small a step to tell from the star's own size; a star just
        // above the key may twinkle below it.
        if (!wellInside || std::hypot(star.x - pole.x, star.y - pole.y) < 100 || star.peakBlue < 150)
            continue;
        // Counted so that the test cannot pass by skipping every star.
        ++followed;
        double nearest = 1e9;
        for (Spot found : later)
            nearest = std::min(nearest, std::hypot(found.x - expected.x, found.y - expected.y));
        // At 100 px from the pole ten degrees moves a star about 17 px, so a sky that stood still
        // or turned the other way would miss this limit.
        EXPECT_LT(nearest, 1.0) << "star at (" << star.x << ", " << star.y << ") not found at (" << expected.x
                                << ", " << expected.y << ")";
    }
    EXPECT_GE(followed, 3);
}

TEST(Sky, StarNearThePoleIsTheBrightest)
{
    SkyPoint pole = kelvane::skyPole(WIDTH, HEIGHT);
    std::vector<uint32_t> picture = render(0);
    // The brightest star fills the largest patch above the key, so look for that patch.
    std::vector<uint32_t> marked(picture.size());
    size_t nearPole = 0, largestElsewhere = 0;
    for (Spot spot : brightSpots(picture)) {
        size_t size = 0;
        // Counts bright pixels in a 17 by 17 window about the centre, clipped to the picture; a
        // neighbouring star inside the window adds to the count.
        for (int y = int(spot.y) - 8; y <= int(spot.y) + 8; ++y)
            for (int x = int(spot.x) - 8; x <= int(spot.x) + 8; ++x)
                if (x >= 0 && y >= 0 && x < WIDTH && y < HEIGHT && trailKey(picture[y * WIDTH + x]) > TRAIL_KEY)
                    ++size;
        if (std::hypot(spot.x - pole.x, spot.y - pole.y) < 60)
            nearPole = std::max(nearPole, size);
        else
            largestElsewhere = std::max(largestElsewhere, size);
    }
    EXPECT_GT(nearPole, largestElsewhere);
}

TEST(Sky, AnySizeIsFilledWithoutWritingPastIt)
{
    for (auto [width, height] : {std::pair{1, 1}, {37, 23}, {640, 480}, {1280, 720}, {2000, 300}}) {
        size_t words = size_t(width) * height;
        // The 64 extra words are a guard zone. The fill value has a top byte of 0xDE, so a picture
        // word left unwritten fails the zero top byte check too.
        std::vector<uint32_t> picture(words + 64, 0xDEADBEEF);
        SkyRenderer(width, height).render(5, picture.data());
        for (size_t i = 0; i < words; ++i)
            ASSERT_EQ(picture[i] >> 24, 0u) << width << "x" << height << " word " << i;
        for (size_t i = words; i < picture.size(); ++i)
            ASSERT_EQ(picture[i], 0xDEADBEEF) << width << "x" << height << " wrote past the end";
    }
}

}  // namespace
