#include "pole_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "synthetic_sky.h"

namespace kelvane::astro {
namespace {

using testing::SyntheticSky;

constexpr double FRAMES_PER_SECOND = 10;
// The synthetic sky turns this many times the sidereal rate: its frames' sky time runs as much
// faster than the seconds the tests count in.
constexpr double SPEED = 10;

// Feeds the finder the sky's frames from `from` to `to` seconds and gives the last estimate.
PoleEstimate run(PoleFinder& finder, SyntheticSky& sky, double from, double to)
{
    PoleEstimate last;
    for (double t = from; t < to; t += 1 / FRAMES_PER_SECOND)
        last = finder.addFrame(SPEED * t, sky.frame(t));
    return last;
}

PoleFinderOptions measuringOnly()
{
    PoleFinderOptions options;
    options.foundSigmaPx = 0;
    return options;
}

struct PoleCase {
    const char* name;
    double poleXPx, poleYPx;
    double turnSign;  // +1 clockwise on the picture (south, or north mirrored), -1 anticlockwise
    int standingStill;
};

class PoleFinderCases : public ::testing::TestWithParam<PoleCase> {};

// The found pole lies within four of its standard errors of the true one (each coordinate), the
// errors are small enough to align by, and things that stand still are left out of the fit.
TEST_P(PoleFinderCases, FindsThePoleWithHonestErrors)
{
    const PoleCase& c = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SyntheticSky sky;
        sky.seed = seed;
        sky.poleXPx = c.poleXPx;
        sky.poleYPx = c.poleYPx;
        sky.rateRadiansPerSecond *= c.turnSign;
        for (int i = 0; i < c.standingStill; ++i)
            sky.standingStill.push_back({100.0 + 83 * i, 500.0 - 61 * i, 3000});
        sky.build();
        PoleFinder finder(measuringOnly());
        run(finder, sky, 0, 30);
        const PoleEstimate& estimate = finder.refit();
        ASSERT_TRUE(estimate.hasPole) << c.name << " seed " << seed;
        EXPECT_EQ(estimate.status, PoleStatus::Measuring);
        EXPECT_NEAR(estimate.poleXPx, c.poleXPx, 4 * estimate.sigmaXPx) << c.name << " seed " << seed;
        EXPECT_NEAR(estimate.poleYPx, c.poleYPx, 4 * estimate.sigmaYPx) << c.name << " seed " << seed;
        EXPECT_LT(std::max(estimate.sigmaXPx, estimate.sigmaYPx), 0.5) << c.name;
        EXPECT_GT(estimate.sigmaXPx, 0.0);
        EXPECT_NEAR(estimate.rateArcsecPerSecond, SIDEREAL_RATE_ARCSEC_PER_SECOND, 0.05 * SIDEREAL_RATE_ARCSEC_PER_SECOND);
        EXPECT_EQ(estimate.turnsClockwise, c.turnSign > 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Poles, PoleFinderCases,
                         ::testing::Values(PoleCase{"centre_anticlockwise", 400, 300, -1, 0},
                                           PoleCase{"corner_clockwise", 760, 40, +1, 0},
                                           PoleCase{"left_edge_anticlockwise", 15, 420, -1, 0},
                                           PoleCase{"hot_pixels_far_from_pole", 600, 200, -1, 8},
                                           PoleCase{"hot_pixels_clockwise", 250, 350, +1, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PoleFinder, ThingsThatStandStillAreLeftOutOfTheFit)
{
    // Eight hot pixels 150 to 550 px from the pole: kept in the fit, each would be a "star" that
    // says the pole is on it.
    SyntheticSky sky;
    sky.poleXPx = 600, sky.poleYPx = 200;
    sky.keepInView = true;
    for (int i = 0; i < 8; ++i)
        sky.standingStill.push_back({100.0 + 83 * i, 500.0 - 61 * i, 3000});
    sky.build();
    std::vector<double> times;
    std::vector<StarTrack> tracks(sky.frame(0).size());
    for (int k = 0; k < 300; ++k) {
        const double t = k / FRAMES_PER_SECOND;
        times.push_back(t);
        const auto stars = sky.frame(t);
        ASSERT_EQ(stars.size(), tracks.size());
        for (size_t i = 0; i < stars.size(); ++i)
            tracks[i].points.push_back({k, float(stars[i].xPx), float(stars[i].yPx)});
    }
    for (const bool fitRate : {false, true}) {
        const RigidTurnGuess guess{400, 300, sky.rateRadiansPerSecond};
        const RigidTurnFit fit = fitRigidTurn(times, tracks, guess, 10, fitRate);
        ASSERT_TRUE(fit.valid);
        const size_t firstStill = tracks.size() - sky.standingStill.size();
        int starsLeftOut = 0;
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (i >= firstStill) {
                EXPECT_TRUE(fit.rejected[i]) << "hot pixel " << i - firstStill;
            } else {
                starsLeftOut += fit.rejected[i];
            }
        }
        EXPECT_LE(starsLeftOut, 1);
        EXPECT_EQ(fit.tracksUsed, int(firstStill) - starsLeftOut);
        EXPECT_NEAR(fit.poleXPx, 600, 4 * fit.sigmaXPx);
        EXPECT_NEAR(fit.poleYPx, 200, 4 * fit.sigmaYPx);
        if (fitRate) {
            EXPECT_NEAR(fit.rateRadiansPerSecond, sky.rateRadiansPerSecond, 4 * fit.rateSigmaRadiansPerSecond);
        }
    }
}

TEST(PoleFinder, SaysPlainlyWhenTheFieldDoesNotTurnLikeTheSky)
{
    struct Case {
        const char* name;
        double rateFactor;  // of the expected rate
        bool turnsAtAll;
    } cases[] = {{"tracking_mount", 0.0, false}, {"three_times_too_fast", 3.0, true}, {"half_as_fast", 0.4, true}};
    for (const Case& c : cases) {
        SyntheticSky sky;
        sky.rateRadiansPerSecond *= c.rateFactor;
        sky.build();
        PoleFinder finder(measuringOnly());
        run(finder, sky, 0, 20);
        const PoleEstimate& estimate = finder.refit();
        EXPECT_EQ(estimate.status, PoleStatus::NotSidereal) << c.name;
        EXPECT_FALSE(estimate.hasPole) << c.name;
        EXPECT_EQ(estimate.fieldStill, !c.turnsAtAll) << c.name;
    }
}

// A tracking mount at the real rate and frame rate, its faint stars missed on a third of the frames:
// each frame shares another subset of stars with the last. A turn summed from frame to frame wanders
// on such a sky, far more than a line fitted through it admits: summed so, the field of none of the
// five random skies was told still after 15 s (on the simulated sky the sum read 4 to 15"/s, as if
// the sky turned).
TEST(PoleFinder, AStillFieldWhoseFaintStarsComeAndGoIsToldStill)
{
    constexpr double REAL_FRAMES_PER_SECOND = 30;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SyntheticSky sky;
        sky.seed = seed;
        sky.rateRadiansPerSecond = 0;
        sky.centroidNoisePx = 0.3;
        sky.missedShare = 0.3;
        sky.build();
        PoleFinder finder(measuringOnly());
        for (int frame = 0; frame < 15 * REAL_FRAMES_PER_SECOND; ++frame) {
            const double t = frame / REAL_FRAMES_PER_SECOND;
            finder.addFrame(t, sky.frame(t));
        }
        const PoleEstimate& estimate = finder.refit();
        EXPECT_EQ(estimate.status, PoleStatus::NotSidereal) << "seed " << seed;
        EXPECT_TRUE(estimate.fieldStill) << "seed " << seed << ": " << estimate.rateArcsecPerSecond << "\"/s";
    }
}

TEST(PoleFinder, CloudsGiveAPlainStatusAndNoStalePole)
{
    SyntheticSky sky;
    sky.build();
    PoleFinder finder(measuringOnly());
    ASSERT_TRUE(run(finder, sky, 0, 20).hasPole);

    const std::vector<StarCentroid> none;
    const PoleEstimate clouded = finder.addFrame(SPEED * 20.0, none);
    EXPECT_EQ(clouded.status, PoleStatus::NoStars);
    EXPECT_FALSE(clouded.hasPole);
    const std::vector<StarCentroid> three = {{10, 10, 1}, {200, 30, 1}, {400, 500, 1}};
    const PoleEstimate thin = finder.addFrame(SPEED * 20.1, three);
    EXPECT_EQ(thin.status, PoleStatus::TooFewStars);
    EXPECT_FALSE(thin.hasPole);

    // When the same field comes back, the measurement goes on.
    const PoleEstimate back = run(finder, sky, 21, 23);
    EXPECT_TRUE(back.hasPole);
    EXPECT_NEAR(back.poleXPx, sky.poleXPx, 1.0);
}

TEST(PoleFinder, AFieldThatSlidesWhileMeasuringStartsAfreshAndNeverMixes)
{
    SyntheticSky sky;
    sky.slides = {{15, 1, 25, -12}};
    sky.build();
    PoleFinder finder(measuringOnly());
    ASSERT_TRUE(run(finder, sky, 0, 15).hasPole);
    const PoleEstimate sliding = run(finder, sky, 15, 16.05);
    EXPECT_EQ(sliding.status, PoleStatus::FieldMoved);
    EXPECT_FALSE(sliding.hasPole);
    EXPECT_LT(sliding.measuringSeconds, SPEED * 1.0);

    run(finder, sky, 16.05, 45);
    const PoleEstimate& after = finder.refit();
    ASSERT_TRUE(after.hasPole);
    EXPECT_LT(after.measuringSeconds, SPEED * 30.0);
    double x = 0, y = 0;
    sky.pole(45, x, y);
    EXPECT_NEAR(after.poleXPx, x, 4 * after.sigmaXPx);
    EXPECT_NEAR(after.poleYPx, y, 4 * after.sigmaYPx);
}

// A program kept from the CPU misses frames and takes the next one late: the time it gives a frame
// is then later than when the frame was exposed. The turn over that doubt is no slide; a real slide
// during the gap still is.
TEST(PoleFinder, FramesTakenLateAfterAGapAreNoSlideButASlideInTheGapIs)
{
    struct Case {
        const char* name;
        bool slideInGap;
    } cases[] = {{"starved", false}, {"knob_turned_while_starved", true}};
    for (const Case& c : cases) {
        SyntheticSky sky;
        // Far from the stars, so that a frame's lateness moves them by the most.
        sky.poleXPx = 760, sky.poleYPx = 40;
        if (c.slideInGap)
            sky.slides = {{20.1, 0.3, 15, -10}};
        sky.build();
        PoleFinder finder(measuringOnly());
        double lastMeasuring = -1;
        bool restarted = false;
        for (int frame = 0; frame < 30 * 30; ++frame) {
            const double exposed = frame / 30.0;
            // A second without frames every five but one, exposed 0.9 s before it is taken; the
            // next frame is taken as it comes.
            const double intoFive = std::fmod(exposed, 5.0);
            const bool starved = exposed >= 5 && intoFive < 1.0 - 1e-9;
            const bool late = starved && std::abs(intoFive - 0.1) < 1e-6;
            if (starved && !late)
                continue;
            const PoleEstimate& estimate = finder.addFrame(SPEED * (exposed + (late ? 0.9 : 0.0)), sky.frame(exposed));
            restarted = restarted || estimate.status == PoleStatus::FieldMoved || estimate.measuringSeconds < lastMeasuring;
            lastMeasuring = estimate.measuringSeconds;
        }
        EXPECT_EQ(restarted, c.slideInGap) << c.name;
        const PoleEstimate& estimate = finder.refit();
        ASSERT_TRUE(estimate.hasPole) << c.name;
        double x = 0, y = 0;
        sky.pole(30, x, y);
        EXPECT_NEAR(estimate.poleXPx, x, 4 * estimate.sigmaXPx) << c.name;
        EXPECT_NEAR(estimate.poleYPx, y, 4 * estimate.sigmaYPx) << c.name;
    }
}

TEST(PoleFinder, OnceFoundThePoleFollowsTheFieldAsItSlides)
{
    SyntheticSky sky;
    sky.slides = {{40, 1, 30, 18}, {45, 0.5, -60, -5}};
    sky.build();
    PoleFinderOptions options = measuringOnly();
    options.foundSigmaPx = 0.3;
    PoleFinder finder(options);
    const PoleEstimate found = run(finder, sky, 0, 40);
    ASSERT_EQ(found.status, PoleStatus::Found);
    const double errorX = found.poleXPx - sky.poleXPx, errorY = found.poleYPx - sky.poleYPx;

    for (double end : {40.5, 41.1, 45.25, 45.6, 50.0}) {
        const PoleEstimate followed = run(finder, sky, end - 0.3, end);
        double x = 0, y = 0;
        sky.pole(end - 0.1, x, y);
        ASSERT_EQ(followed.status, PoleStatus::Found) << end;
        // The found pole's own error is carried along; the slide adds a few hundredths at most.
        EXPECT_NEAR(followed.poleXPx - x, errorX, 0.1) << end;
        EXPECT_NEAR(followed.poleYPx - y, errorY, 0.1) << end;
    }
}

TEST(PoleFinder, OnceFoundLostStarsAreSaidAndFoundAgain)
{
    SyntheticSky sky;
    sky.build();
    PoleFinderOptions options = measuringOnly();
    options.foundSigmaPx = 0.3;
    PoleFinder finder(options);
    ASSERT_EQ(run(finder, sky, 0, 40).status, PoleStatus::Found);
    const std::vector<StarCentroid> none;
    EXPECT_EQ(finder.addFrame(SPEED * 40.0, none).status, PoleStatus::Lost);
    EXPECT_FALSE(finder.estimate().hasPole);
    const PoleEstimate again = run(finder, sky, 42, 43);
    EXPECT_EQ(again.status, PoleStatus::Found);
    EXPECT_NEAR(again.poleXPx, sky.poleXPx, 0.5);
}

TEST(PoleFinder, BadInputGivesAStatusNotACrash)
{
    PoleFinder finder(measuringOnly());
    const std::vector<StarCentroid> odd = {{NAN, 5, 1}, {1e300, -1e300, 1}, {5, 5, -1}, {5, 5, -1}, {5, 5, 0}};
    for (int k = 0; k < 50; ++k)
        finder.addFrame(SPEED * k * 0.1, odd);
    finder.addFrame(SPEED * 5.0, odd);  // the same time twice
    const PoleEstimate& estimate = finder.refit();
    EXPECT_FALSE(estimate.hasPole && !std::isfinite(estimate.poleXPx));
}

}  // namespace
}  // namespace kelvane::astro
