// The plate solve on rendered frames of the simulated sky: what it finds is judged against the
// sky's own truth (its pole, its scale, its mirror, its zenith, its pole star), never against the
// solver's own arithmetic.
#include "plate_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sky.h"
#include "star_detector.h"

namespace kelvane::astro {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr const char* NIGHT = " time=2026-12-15T21:00:00Z";

struct Frame {
    SkyConfig config;
    SkyTruth truth;
    std::vector<StarCentroid> stars;
};

Frame renderedFrame(const std::string& keys, int64_t frame = 0)
{
    const SkyConfigReading reading = readSkyConfig("sky " + keys + NIGHT);
    EXPECT_TRUE(reading.config) << reading.reason;
    Frame result{reading.config.value_or(demonstrationSky()), {}, {}};
    const SkyRenderer sky(WIDTH, HEIGHT, result.config, 0);
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    sky.render(frame, picture.data());
    StarDetector detector(WIDTH, HEIGHT);
    const auto found = detector.detect(picture.data());
    result.stars.assign(found.begin(), found.end());
    result.truth = sky.geometry().truth(frame);
    return result;
}

Site siteOf(const SkyConfig& config) { return {config.latitudeDegrees, config.longitudeDegrees}; }

double angleBetween(double aDegrees, double bDegrees)
{
    return std::abs(std::remainder(aDegrees - bDegrees, 360.0));
}

// The simulated sky shows no refraction (yet): the centre its stars turn about, which the solve
// calls the refracted pole, is the sky's pole; solved with no air, the true pole is the same point.
struct SkyCase {
    const char* name;
    const char* keys;
};

class SolvedSky : public ::testing::TestWithParam<SkyCase> {};

TEST_P(SolvedSky, GivesThePoleTheScaleTheMirrorTheZenithAndThePoleStar)
{
    static PlateSolver solver;
    ASSERT_EQ(solver.indexError(), "");
    solver.forgetHint();
    const Frame frame = renderedFrame(GetParam().keys);
    const PlateSolveResult result =
        solver.solve(frame.stars, WIDTH, HEIGHT, UtcTime{frame.truth.utcUnixSeconds}, siteOf(frame.config), Air{0});
    ASSERT_TRUE(result.solution) << result.reason;
    const PlateSolution& solved = *result.solution;
    EXPECT_NEAR(solved.refractedPole.xPx, frame.truth.pole.x, 0.2);
    EXPECT_NEAR(solved.refractedPole.yPx, frame.truth.pole.y, 0.2);
    EXPECT_NEAR(solved.truePole.xPx, solved.refractedPole.xPx, 1e-6);
    EXPECT_NEAR(solved.truePole.yPx, solved.refractedPole.yPx, 1e-6);
    EXPECT_NEAR(solved.scaleArcsecPerPx, frame.config.scaleArcsecPerPixel, 0.005 * frame.config.scaleArcsecPerPixel);
    EXPECT_EQ(solved.mirrored, frame.config.mirror);
    EXPECT_LT(angleBetween(solved.zenithDegrees, frame.config.zenithDegrees), 0.5) << solved.zenithDegrees;
    EXPECT_NEAR(solved.poleStar.xPx, frame.truth.poleStar.x, 0.3);
    EXPECT_NEAR(solved.poleStar.yPx, frame.truth.poleStar.y, 0.3);
    EXPECT_GE(solved.starsMatched, 10);
    EXPECT_LT(solved.residualPx, 0.3);
    const bool onPicture = frame.truth.pole.x >= 0 && frame.truth.pole.x < WIDTH && frame.truth.pole.y >= 0 &&
                           frame.truth.pole.y < HEIGHT;
    EXPECT_EQ(solved.poleOnPicture, onPicture);
    // East on the sky lies a quarter turn from the zenith: clockwise on a mirrored picture or in the
    // south seen unmirrored... whichever way, a quarter turn.
    EXPECT_NEAR(angleBetween(solved.eastDegrees, solved.zenithDegrees), 90, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Skies, SolvedSky,
    ::testing::Values(SkyCase{"north", "speed=1 pole=437.5,281.25"},
                      SkyCase{"south", "speed=1 site=-33.9,151.2 pole=300,350"},
                      SkyCase{"mirrored", "speed=1 mirror=1 pole=500,200"},
                      SkyCase{"zenith_turned", "speed=1 zenith=125"},
                      SkyCase{"fine_scale", "speed=1 scale=20"},
                      SkyCase{"coarse_scale", "speed=1 scale=60 site=40,-75"},
                      // a degree to the left of the picture at 30"/px
                      SkyCase{"pole_off_the_picture", "speed=1 pole=-120,300"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nights as a cheap webcam sees them: the air lifts the stars, the air shimmers, the picture comes
// through JPEG, the lens bends, faint stars no index holds crowd in and hot pixels stand still. The
// true pole (where the mount must point) and the refracted one (where the stars turn) from one
// frame each, against the sky's truth, with the air's usual pressure.
TEST(PlateSolver, RealNightsGiveTheTrueAndTheRefractedPoleToHalfAPixel)
{
    const std::string night = " refraction=1 seeing=0.5 jpeg=80 fill=20 distortion=-0.02 hot=8";
    const char* skies[] = {
        "speed=1 pole=437.5,281.25",
        "speed=1 site=-33.9,151.2 pole=300,350 scale=40",
        "speed=1 mirror=1 pole=500,200 scale=25",
        "speed=1 zenith=125 scale=45 site=35,-100",
        "speed=1 scale=60 site=65,20",
        "speed=1 scale=20 pole=-120,300",
        "speed=1 scale=30 pole=400,-120 zenith=200 mirror=1",
        "speed=1 site=-60,-70 scale=35 zenith=80",
    };
    PlateSolver solver;
    for (const char* keys : skies) {
        const std::string sky = std::string(keys) + night;
        const Frame frame = renderedFrame(sky);
        solver.forgetHint();
        const PlateSolveResult result =
            solver.solve(frame.stars, WIDTH, HEIGHT, UtcTime{frame.truth.utcUnixSeconds}, siteOf(frame.config));
        ASSERT_TRUE(result.solution) << sky << ": " << result.reason;
        const PlateSolution& solved = *result.solution;
        EXPECT_NEAR(solved.truePole.xPx, frame.truth.pole.x, 0.5) << sky;
        EXPECT_NEAR(solved.truePole.yPx, frame.truth.pole.y, 0.5) << sky;
        EXPECT_NEAR(solved.refractedPole.xPx, frame.truth.refractedPole.x, 0.5) << sky;
        EXPECT_NEAR(solved.refractedPole.yPx, frame.truth.refractedPole.y, 0.5) << sky;
        EXPECT_EQ(solved.mirrored, frame.config.mirror) << sky;
        EXPECT_LT(solved.solveMs, 3000) << sky;
    }
}

TEST(PlateSolver, WithoutAStarIndexSaysWhichPackageToInstall)
{
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "kelvane-no-index";
    std::filesystem::create_directories(empty);
    PlateSolver solver(empty.string());
    EXPECT_NE(solver.indexError().find(STAR_INDEX_PACKAGE), std::string::npos) << solver.indexError();
    const Frame frame = renderedFrame("speed=1");
    const PlateSolveResult result = solver.solve(frame.stars, WIDTH, HEIGHT, UtcTime{frame.truth.utcUnixSeconds},
                                                 siteOf(frame.config));
    EXPECT_FALSE(result.solution);
    EXPECT_EQ(result.reason, solver.indexError());
}

// Too few stars, or stars that are no sky (noise, a video): a plain reason and no answer, and a
// good frame after them is solved as before.
TEST(PlateSolver, FramesWithoutTheSkyGiveAReasonAndNoAnswer)
{
    PlateSolver solver;
    const Frame frame = renderedFrame("speed=1");
    const UtcTime time{frame.truth.utcUnixSeconds};
    const Site site = siteOf(frame.config);
    ASSERT_TRUE(solver.solve(frame.stars, WIDTH, HEIGHT, time, site).solution);

    const std::vector<StarCentroid> few(frame.stars.begin(), frame.stars.begin() + 5);
    const PlateSolveResult thin = solver.solve(few, WIDTH, HEIGHT, time, site);
    EXPECT_FALSE(thin.solution);
    EXPECT_NE(thin.reason.find("too few"), std::string::npos) << thin.reason;

    std::mt19937 draws(7);
    std::uniform_real_distribution<double> across(0, WIDTH), down(0, HEIGHT), flux(100, 5000);
    std::vector<StarCentroid> scattered(60);
    for (StarCentroid& star : scattered)
        star = {across(draws), down(draws), flux(draws)};
    const PlateSolveResult none = solver.solve(scattered, WIDTH, HEIGHT, time, site);
    EXPECT_FALSE(none.solution);
    EXPECT_NE(none.reason.find("match no part of the sky"), std::string::npos) << none.reason;

    const PlateSolveResult again = solver.solve(frame.stars, WIDTH, HEIGHT, time, site);
    ASSERT_TRUE(again.solution) << again.reason;
    EXPECT_NEAR(again.solution->refractedPole.xPx, frame.truth.pole.x, 0.5);
}

// Refraction lifts the pole towards the zenith: the true pole lies below the refracted one, by the
// refraction at the pole's altitude (about 0.75' at 52 degrees north for 1010 hPa and 10 C, from
// Saemundsson's formula: 1.02 / tan(h + 10.3 / (h + 5.11)) arcminutes).
TEST(PlateSolver, TheTruePoleLiesBelowTheRefractedOneByTheRefraction)
{
    PlateSolver solver;
    const Frame frame = renderedFrame("speed=1 zenith=0");
    const PlateSolveResult result = solver.solve(frame.stars, WIDTH, HEIGHT, UtcTime{frame.truth.utcUnixSeconds},
                                                 siteOf(frame.config), Air{1010, 10});
    ASSERT_TRUE(result.solution) << result.reason;
    const PlateSolution& solved = *result.solution;
    const double altitude = frame.config.latitudeDegrees;
    const double saemundssonArcmin = 1.02 / std::tan((altitude + 10.3 / (altitude + 5.11)) * M_PI / 180);
    const double liftPx = saemundssonArcmin * 60 / frame.config.scaleArcsecPerPixel;
    EXPECT_NEAR(solved.truePole.xPx - solved.refractedPole.xPx, 0, 0.05);
    EXPECT_NEAR(solved.truePole.yPx - solved.refractedPole.yPx, liftPx, 0.06 * liftPx);
}

// Once solved, the next frames are solved with the last answer's place, scale and parity as a hint;
// a picture that is elsewhere (the mount moved far) is solved blind again.
TEST(PlateSolver, HintedSolvesAgreeWithBlindOnesAndAMovedPictureIsStillSolved)
{
    PlateSolver solver;
    const Frame first = renderedFrame("speed=1 pole=437.5,281.25");
    const Site site = siteOf(first.config);
    const PlateSolveResult blind = solver.solve(first.stars, WIDTH, HEIGHT, UtcTime{first.truth.utcUnixSeconds}, site, Air{0});
    ASSERT_TRUE(blind.solution) << blind.reason;
    const Frame later = renderedFrame("speed=1 pole=437.5,281.25", 30 * 60);
    const PlateSolveResult hinted = solver.solve(later.stars, WIDTH, HEIGHT, UtcTime{later.truth.utcUnixSeconds}, site, Air{0});
    ASSERT_TRUE(hinted.solution) << hinted.reason;
    EXPECT_FALSE(blind.solution->hinted);
    // Found where the last answer said, in the parity it had: not by a blind search after a hint
    // that did not hold.
    EXPECT_TRUE(hinted.solution->hinted);
    EXPECT_NEAR(hinted.solution->refractedPole.xPx, later.truth.pole.x, 0.2);
    EXPECT_NEAR(hinted.solution->refractedPole.yPx, later.truth.pole.y, 0.2);

    const Frame moved = renderedFrame("speed=1 pole=-300,-200 mirror=1");
    const PlateSolveResult again = solver.solve(moved.stars, WIDTH, HEIGHT, UtcTime{moved.truth.utcUnixSeconds}, site, Air{0});
    ASSERT_TRUE(again.solution) << again.reason;
    EXPECT_FALSE(again.solution->hinted);
    EXPECT_TRUE(again.solution->mirrored);
    EXPECT_NEAR(again.solution->refractedPole.xPx, moved.truth.pole.x, 0.5);
    EXPECT_NEAR(again.solution->refractedPole.yPx, moved.truth.pole.y, 0.5);
}

}  // namespace
}  // namespace kelvane::astro
