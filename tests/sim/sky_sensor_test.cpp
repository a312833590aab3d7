// The simulated camera's exposure and gain, judged by its pictures: a longer exposure brightens the
// stars and reaches fainter ones, more gain brightens the stars and the noise alike.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"
#include "sky_picture_measures.h"

namespace kelvane {
namespace {

// The noise's RMS from two frames' difference: the mean sky cancels, twice the variance is left.
double noiseRms(const SkyRenderer& sky)
{
    std::vector<uint32_t> a(size_t(WIDTH) * HEIGHT), b(a.size());
    sky.renderBackground(0, a.data());
    sky.renderBackground(1, b.data());
    double squares = 0;
    int samples = 0;
    for (int y = 200; y < 400; ++y)
        for (int x = 300; x < 500; ++x)
            for (int shift : {16, 8, 0}) {
                const int difference = int((a[size_t(y) * WIDTH + x] >> shift) & 255) - int((b[size_t(y) * WIDTH + x] >> shift) & 255);
                squares += double(difference) * difference;
                ++samples;
            }
    return std::sqrt(squares / samples / 2);
}

// The light of every star image whose green peak at the sky's own settings lies between the given
// levels, summed over the pixels around the peak, before and after: faint enough that four times
// its light does not saturate, bright enough to measure. Sums, since whole counts move a level or
// two between a faint star's pixels.
struct LightPair {
    double before;
    double after;
};
std::vector<LightPair> lightOfFaintStars(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after)
{
    constexpr int REACH = 3;
    std::vector<LightPair> pairs;
    const auto green = [](uint32_t word) { return int((word >> 8) & 255); };
    for (int y = REACH; y < HEIGHT - REACH; ++y)
        for (int x = REACH; x < WIDTH - REACH; ++x) {
            const size_t i = size_t(y) * WIDTH + x;
            const int level = green(before[i]);
            if (level < 12 || level > 50)
                continue;
            const bool peak = level >= green(before[i - 1]) && level > green(before[i + 1]) &&
                              level >= green(before[i - WIDTH]) && level > green(before[i + WIDTH]);
            if (!peak)
                continue;
            LightPair pair{0, 0};
            for (int dy = -REACH; dy <= REACH; ++dy)
                for (int dx = -REACH; dx <= REACH; ++dx) {
                    pair.before += green(before[i + dy * WIDTH + dx]);
                    pair.after += green(after[i + dy * WIDTH + dx]);
                }
            pairs.push_back(pair);
        }
    return pairs;
}

TEST(SkySensor, StarsAndNoiseAnswerExposureAndGainAsStated)
{
    struct Case {
        SkySensor sensor;
        double starFactor;   // exposure times gain
        double noiseFactor;  // gain
    };
    const Case cases[] = {
        {{4, 1}, 4, 1},
        {{1, 2}, 2, 2},
        {{2, 1.5}, 3, 1.5},
        {{0.5, 1}, 0.5, 1},
    };
    const std::string keys = std::string("pole=400,300 speed=0 noise=4") + NIGHT;
    for (const Case& c : cases) {
        SkyRenderer sky = skyWith(keys);
        const std::vector<uint32_t> before = starsOf(sky, 0);
        const double noiseBefore = noiseRms(sky);
        sky.setSensor(c.sensor);
        const std::vector<uint32_t> after = starsOf(sky, 0);
        const std::vector<LightPair> stars = lightOfFaintStars(before, after);
        ASSERT_GE(stars.size(), 5u) << c.starFactor;
        double ratios = 0;
        for (const LightPair& star : stars)
            ratios += star.after / star.before;
        EXPECT_NEAR(ratios / double(stars.size()), c.starFactor, 0.05 * c.starFactor) << c.starFactor;
        EXPECT_NEAR(noiseRms(sky) / noiseBefore, c.noiseFactor, 0.05 * c.noiseFactor) << c.noiseFactor;
    }
}

// The sensor's own noise (no noise key) scales with the gain as the noise key's does.
TEST(SkySensor, TheSensorsOwnNoiseScalesWithTheGain)
{
    SkyRenderer sky = skyWith(std::string("pole=400,300 speed=0") + NIGHT);
    const double own = noiseRms(sky);
    sky.setSensor({1, 2});
    EXPECT_NEAR(noiseRms(sky) / own, 2, 0.1) << own;
    sky.setSensor({1, 1});
    EXPECT_NEAR(noiseRms(sky), own, 1e-9) << "back at the own gain, the noise is as it was";
}

// A longer exposure reaches fainter stars: with the read noise the same, ten times the exposure
// shows stars 2.5 magnitudes fainter than the limit key.
TEST(SkySensor, ALongerExposureShowsStarsBeyondTheLimit)
{
    SkyRenderer sky = skyWith(std::string("pole=400,300 speed=0 limit=6.5") + NIGHT);
    const size_t shownBefore = spotsOf(starsOf(sky, 0), 1).size();
    sky.setSensor({10, 1});
    const size_t shownAfter = spotsOf(starsOf(sky, 0), 1).size();
    EXPECT_GT(shownAfter, 3 * shownBefore) << shownBefore << " stars at the own exposure";
    sky.setSensor({0.1, 1});
    EXPECT_LT(spotsOf(starsOf(sky, 0), 1).size(), shownBefore);
}

TEST(SkySensor, AtItsOwnSettingsThePictureIsUnchanged)
{
    const std::string keys = std::string("pole=400,300 speed=0 noise=3 limit=8") + NIGHT;
    SkyRenderer untouched = skyWith(keys);
    SkyRenderer turned = skyWith(keys);
    turned.setSensor({3, 2});
    turned.setSensor({1, 1});
    std::vector<uint32_t> a(size_t(WIDTH) * HEIGHT), b(a.size());
    untouched.render(5, a.data());
    turned.render(5, b.data());
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace kelvane
