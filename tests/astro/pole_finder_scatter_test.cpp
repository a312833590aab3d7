#include "pole_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "frame_stars.h"
#include "estimate_text.h"
#include "synthetic_sky.h"

namespace kelvane::astro {
namespace {

using testing::SyntheticSky;

// Rendered frames of a sky at the sidereal rate, the stars scattered about their places as seeing
// and a mount in the wind scatter them: a share of it moves the whole picture on each frame, the
// rest each star on its own. Analysed as kelvane-probe analyses frames.
struct ScatterCase {
    const char* name;
    int stars;
    double perStarPx;   // each star's own scatter, per axis
    double sharedPx;    // the whole picture's, per axis
    double skySeconds;
    double skySecondsPerFrame;
};

void PrintTo(const ScatterCase& c, std::ostream* out) { *out << c.name; }

class ScatteredSky : public ::testing::TestWithParam<ScatterCase> {};

// No slide is seen where there is none, and the pole found lies within the errors it states.
TEST_P(ScatteredSky, GivesThePoleWithoutFalseSlides)
{
    const ScatterCase& c = GetParam();
    SyntheticSky sky;
    sky.poleXPx = 430;
    sky.poleYPx = 260;
    sky.rateRadiansPerSecond = -SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN;
    sky.starCount = c.stars;
    sky.keepInView = true;
    sky.centroidNoisePx = c.perStarPx;
    sky.sharedJitterPx = c.sharedPx;
    sky.seed = 4;
    sky.build();

    PoleFinderOptions options;
    options.foundSigmaPx = 0;
    FrameStars frameStars(sky.widthPx, sky.heightPx);
    PoleFinder finder(options);
    std::vector<uint32_t> picture;
    int falseSlides = 0;
    for (double time = 0; time < c.skySeconds; time += c.skySecondsPerFrame) {
        sky.render(time, picture);
        if (!frameStars.measure(picture.data(), time))
            continue;
        const PoleEstimate& estimate = finder.addFrame(time, frameStars.stars(), frameStars.detectionError());
        falseSlides += estimate.status == PoleStatus::FieldMoved && estimate.measuringSeconds == 0;
        ASSERT_NE(estimate.status, PoleStatus::DetectionFailed) << estimate.detectionError;
    }
    const PoleEstimate& estimate = finder.refit();
    EXPECT_EQ(falseSlides, 0);
    ASSERT_TRUE(estimate.hasPole) << describeForTest(estimate);
    EXPECT_GE(estimate.measuringSeconds, 0.9 * c.skySeconds) << "the measurement started again";
    EXPECT_NEAR(estimate.poleXPx, sky.poleXPx, 3 * estimate.sigmaXPx);
    EXPECT_NEAR(estimate.poleYPx, sky.poleYPx, 3 * estimate.sigmaYPx);
    std::printf("%s: pole off by %.2f, %.2f px; sigma %.2f, %.2f px; %d stars\n", c.name,
                estimate.poleXPx - sky.poleXPx, estimate.poleYPx - sky.poleYPx, estimate.sigmaXPx, estimate.sigmaYPx,
                estimate.starsUsed);
}

// 0.3 px RMS a star, half of it (in variance) shared by the whole picture; a whole picture that
// shakes by 0.1 px; a scatter of 1 px RMS, half shared, where only ten minutes pin the pole.
INSTANTIATE_TEST_SUITE_P(Scatter, ScatteredSky,
                         ::testing::Values(ScatterCase{"seeing_20_stars", 20, 0.3 / M_SQRT2, 0.3 / M_SQRT2, 120, 1 / 3.0},
                                           ScatterCase{"shaking_mount", 60, 0.08, 0.1, 120, 1 / 3.0},
                                           ScatterCase{"one_pixel_scatter", 20, 1 / M_SQRT2, 1 / M_SQRT2, 600, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane::astro
