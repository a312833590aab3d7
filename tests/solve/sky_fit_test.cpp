// Fit to Sky judged by the simulated sky's truth: the clock fitted from one solved frame has the
// pole star's ring, "0" towards the zenith and the mirror right, and Kelvane Main's pole-star target
// on that clock falls on the sky's pole star.
#include "sky_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pole_star.h"
#include "pole_star_target.h"
#include "sky.h"
#include "star_detector.h"

namespace kelvane {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
// The reticle pictures are 401 x 401, their ring's centre at their centre.
constexpr ReticleSize NATURAL{401, 401};

TEST(FitToSky, TheClockFitsThePoleStarsCircleTheZenithAndTheMirror)
{
    const char* skies[] = {
        "speed=1 pole=437.5,281.25",
        "speed=1 site=-33.9,151.2 pole=300,350",
        "speed=1 mirror=1 pole=500,200",
        "speed=1 zenith=125 scale=45",
        "speed=1 zenith=-70 scale=22 site=60,25",
    };
    astro::PlateSolver solver;
    for (const char* keys : skies) {
        const SkyConfigReading reading = readSkyConfig(std::string("sky ") + keys +
                                                       " time=2026-12-15T21:00:00Z refraction=1 seeing=0.5"
                                                       " jpeg=80 fill=20 hot=8");
        ASSERT_TRUE(reading.config) << reading.reason;
        const SkyConfig& config = *reading.config;
        const SkyRenderer sky(WIDTH, HEIGHT, config, 0);
        std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
        sky.render(0, picture.data());
        astro::StarDetector detector(WIDTH, HEIGHT);
        const auto stars = detector.detect(picture.data());
        const SkyTruth truth = sky.geometry().truth(0);
        const astro::Site site{config.latitudeDegrees, config.longitudeDegrees};
        const astro::UtcTime time{truth.utcUnixSeconds};
        // Real nights: the air lifts the stars, they shimmer, the picture comes through JPEG.
        solver.forgetHint();
        const astro::PlateSolveResult result = solver.solve(stars, WIDTH, HEIGHT, time, site);
        ASSERT_TRUE(result.solution) << keys << ": " << result.reason;
        const std::optional<ReticleState> clock = clockFittedToSky(*result.solution, NATURAL);
        ASSERT_TRUE(clock) << keys;

        const double ringPx = POLE_STAR_RING_RADIUS_ART_PIXELS * clock->width / NATURAL.width;
        const double truthRingPx = truth.poleStarDistanceArcmin * 60 / config.scaleArcsecPerPixel;
        EXPECT_NEAR(ringPx, truthRingPx, 0.01 * truthRingPx) << keys;
        EXPECT_LE(std::abs(std::remainder(clock->angle - config.zenithDegrees, 360.0)), 1.0) << keys;
        EXPECT_EQ(clock->mirrored, config.mirror ? 1 : 0) << keys;

        const astro::PoleStarPlace place = astro::poleStarPlace(time, site);
        const ScreenPoint target =
            poleStarTargetCentre(*clock, NATURAL, astro::clockReadingHours(place.hourAngleHours, place.north));
        EXPECT_NEAR(target.x, truth.poleStar.x, 2.0) << keys;
        EXPECT_NEAR(target.y, truth.poleStar.y, 2.0) << keys;
        std::printf("%s: ring %.3f px (truth %.3f), angle %.2f deg (truth %.2f), target off the star by %.2f px\n",
                    keys, ringPx, truthRingPx, double(clock->angle), config.zenithDegrees,
                    std::hypot(target.x - truth.poleStar.x, target.y - truth.poleStar.y));
    }
}

}  // namespace
}  // namespace kelvane
