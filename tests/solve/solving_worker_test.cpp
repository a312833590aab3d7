// The pole finder's worker with the sky solved: on the simulated sky's rendered frames, the pole is
// placed by the first solve, followed through a knob turn, and judged by the sky's own truth.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "index_frame_solver.h"
#include "pole_finder_worker.h"
#include "sky.h"

namespace kelvane::astro {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

bool settle(const PoleFinderWorker& worker, uint64_t count)
{
    PoleEstimate estimate;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (worker.latest(estimate) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool drain(const PoleFinderWorker& worker)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!worker.idle()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Real nights at the real rate (the air lifts the stars, they shimmer, the picture comes through
// JPEG and a cheap lens) whose pole a knob moves by (25, -12) px from the 4th second: the pole is
// placed by the first solve, on the mean of the first frames, and followed through the knob turn.
TEST(SolvingWorker, PlacesThePoleFromTheFirstSolveAndFollowsAKnobTurn)
{
    const char* skies[] = {
        "sky speed=1 pole=437.5,281.25",
        "sky speed=1 scale=20 pole=-120,300 site=40,-3",
    };
    for (const char* keys : skies) {
        const std::string sky = std::string(keys) +
                                " refraction=1 seeing=0.5 jpeg=80 fill=20 distortion=-0.02 hot=8"
                                " time=2026-12-15T21:00:00Z shift=4:25,-12";
        const SkyConfigReading reading = readSkyConfig(sky);
        ASSERT_TRUE(reading.config) << reading.reason;
        const SkyRenderer renderer(WIDTH, HEIGHT, *reading.config, 0);
        std::atomic<double> frameUtc = 0;
        PoleFinderWorker worker(WIDTH, HEIGHT, {}, 0);
        const Site site{reading.config->latitudeDegrees, reading.config->longitudeDegrees};
        worker.solveWith([&] {
            return std::make_unique<IndexFrameSolver>(WIDTH, HEIGHT, site, [&] { return UtcTime{frameUtc.load()}; });
        });
        worker.start();

        std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
        uint64_t analysed = 0;
        PoleEstimate estimate;
        std::optional<int64_t> firstSolved;
        for (int64_t frame = 0; frame < 7 * SKY_FRAMES_PER_SECOND; ++frame) {
            renderer.render(frame, picture.data());
            frameUtc = renderer.geometry().truth(frame).utcUnixSeconds;
            if (!worker.offerFrame(picture.data(), renderer.geometry().frameSeconds(frame)))
                continue;
            ASSERT_TRUE(settle(worker, ++analysed));
            worker.latest(estimate);
            if (frame < 4 * SKY_FRAMES_PER_SECOND && estimate.sky.solved) {
                // The first pole is the solve's own; between solves the pole moves with the whole
                // field, shimmer included (a quarter of a pixel a frame here).
                const double reach = firstSolved ? 1.0 : 0.5;
                firstSolved = firstSolved.value_or(frame);
                const SkyTruth truth = renderer.geometry().truth(frame);
                EXPECT_EQ(estimate.status, PoleStatus::Found);
                EXPECT_NEAR(estimate.poleXPx, truth.pole.x, reach) << sky << ", frame " << frame;
                EXPECT_NEAR(estimate.poleYPx, truth.pole.y, reach) << sky << ", frame " << frame;
                EXPECT_NEAR(estimate.sky.refractedPole.xPx, truth.refractedPole.x, reach) << sky;
                EXPECT_NEAR(estimate.sky.refractedPole.yPx, truth.refractedPole.y, reach) << sky;
                EXPECT_LT(estimate.sky.solveMs, 3000) << sky;
            }
        }
        // The first solve is made on the first few frames, not seconds later.
        ASSERT_TRUE(firstSolved) << sky << ": " << estimate.sky.reason;
        EXPECT_LT(*firstSolved, SKY_FRAMES_PER_SECOND / 2) << sky;
        const SkyTruth last = renderer.geometry().truth(7 * SKY_FRAMES_PER_SECOND - 1);
        ASSERT_TRUE(estimate.hasPole) << sky;
        EXPECT_TRUE(estimate.sky.solved) << estimate.sky.reason;
        EXPECT_NEAR(estimate.poleXPx, last.pole.x, 1.0) << sky;
        EXPECT_NEAR(estimate.poleYPx, last.pole.y, 1.0) << sky;
    }
}

struct CreepRun {
    int solves = 0;
    double worstSolvedErrorPx = 0;      // the pole of each solve against the true pole then
    double worstFollowedErrorPx = 0;    // the pole followed between solves
    double sumSquaredErrorPx = 0;       // at the solves, per axis
    double sumSquaredSigmaPx = 0;       // the standard errors stated there
    double lastErrorPx = 0;             // the last pole against the true pole at the end
    double lastRefractedErrorPx = 0;    // the same against the refracted pole, about which the stars turn
    bool found = false;
    // The turn measured alone beside the solves, at the end.
    bool turnChecked = false;
    double turnOffsetPx = 0;
    double turnSigmaPx = 0;
};

// Minutes of a real night's stream fed to the worker with or without a solver; five frames a
// second, so that the minutes take seconds here.
CreepRun runNight(bool solving, const std::string& creepKey, int minutes)
{
    const std::string sky = "sky speed=1 pole=437.5,281.25 refraction=1 seeing=0.5 jpeg=80 fill=20 hot=8 fps=5"
                            " time=2026-12-15T21:00:00Z " + creepKey;
    const SkyConfigReading reading = readSkyConfig(sky);
    EXPECT_TRUE(reading.config) << reading.reason;
    if (!reading.config)
        return {};
    const SkyRenderer renderer(WIDTH, HEIGHT, *reading.config, 0);
    std::atomic<double> frameUtc = 0;
    PoleFinderWorker worker(WIDTH, HEIGHT, {}, 0);
    const Site site{reading.config->latitudeDegrees, reading.config->longitudeDegrees};
    if (solving)
        worker.solveWith([&] {
            return std::make_unique<IndexFrameSolver>(WIDTH, HEIGHT, site, [&] { return UtcTime{frameUtc.load()}; });
        });
    worker.start();

    CreepRun run;
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    PoleEstimate estimate;
    double lastSolveSeconds = -1;
    const int64_t frames = int64_t(minutes * 60 * reading.config->framesPerSecond);
    for (int64_t frame = 0; frame < frames; ++frame) {
        renderer.render(frame, picture.data());
        frameUtc = renderer.geometry().truth(frame).utcUnixSeconds;
        // Each frame is analysed, and any solve it completes made, before the next comes: the
        // run is the same on a slow machine (a sanitizer's build) as on a fast one.
        worker.offerFrame(picture.data(), renderer.geometry().frameSeconds(frame));
        EXPECT_TRUE(drain(worker));
        worker.latest(estimate);
        if (!estimate.hasPole || estimate.status != PoleStatus::Found)
            continue;
        const SkyTruth truth = renderer.geometry().truth(frame);
        const double error = std::hypot(estimate.poleXPx - truth.pole.x, estimate.poleYPx - truth.pole.y);
        if (estimate.sky.solved && estimate.sky.solvedAtSeconds != lastSolveSeconds) {
            // Just solved: the pole is the solve's own, placed on the frames it was solved on.
            lastSolveSeconds = estimate.sky.solvedAtSeconds;
            ++run.solves;
            run.worstSolvedErrorPx = std::max(run.worstSolvedErrorPx, error);
            run.sumSquaredErrorPx += error * error / 2;
            run.sumSquaredSigmaPx += estimate.sigmaXPx * estimate.sigmaYPx;
        } else if (run.solves > 0) {
            run.worstFollowedErrorPx = std::max(run.worstFollowedErrorPx, error);
        }
    }
    const SkyTruth last = renderer.geometry().truth(frames - 1);
    run.found = estimate.hasPole;
    run.turnChecked = estimate.turnChecked;
    run.turnOffsetPx = estimate.turnOffsetPx;
    run.turnSigmaPx = estimate.turnSigmaPx;
    run.lastErrorPx = std::hypot(estimate.poleXPx - last.pole.x, estimate.poleYPx - last.pole.y);
    run.lastRefractedErrorPx =
        std::hypot(estimate.poleXPx - last.refractedPole.x, estimate.poleYPx - last.refractedPole.y);
    return run;
}

// A creeping tripod moves the pole a turn fit finds (1″ of creep in two minutes of turning is 2′
// of pole): each solve places it afresh, wherever the creep has taken it.
TEST(SolvingWorker, FollowsACreepingTripodWhereTheTurnFitAloneGoesAstray)
{
    // A tripod that creeps 3 px a minute one way and 2 the other, for ten minutes.
    const CreepRun solved = runNight(true, "creep=3,-2", 10);
    const CreepRun turnOnly = runNight(false, "creep=3,-2", 10);
    std::printf("creep=3,-2 px/min, 10 min: solving: %d solves, worst %.3f px at a solve, %.3f px between, "
                "%.3f px at the end, the turn measured beside them centres %.1f px from the refracted pole; "
                "turn fit alone: %.3f px from the true pole, %.3f px from the refracted pole at the end\n",
                solved.solves, solved.worstSolvedErrorPx, solved.worstFollowedErrorPx, solved.lastErrorPx,
                solved.turnOffsetPx, turnOnly.lastErrorPx, turnOnly.lastRefractedErrorPx);
    // The standard error stated at the solves is the error they make, within a factor of two.
    const double errorRmsPx = std::sqrt(solved.sumSquaredErrorPx / solved.solves);
    const double sigmaRmsPx = std::sqrt(solved.sumSquaredSigmaPx / solved.solves);
    std::printf("at the solves: error %.3f px RMS per axis, stated %.3f px\n", errorRmsPx, sigmaRmsPx);
    EXPECT_GT(sigmaRmsPx, errorRmsPx / 2);
    EXPECT_LT(sigmaRmsPx, errorRmsPx * 2);
    // A solve every few seconds: scores of them in ten minutes, each where the creep has taken the
    // pole. Between solves the pole moves with the field, whose shimmer is averaged over a second:
    // only five frames at this frame rate.
    EXPECT_GT(solved.solves, 60);
    EXPECT_LT(solved.worstSolvedErrorPx, 0.5);
    EXPECT_LT(solved.worstFollowedErrorPx, 0.75);
    EXPECT_LT(solved.lastErrorPx, 0.5);
    // The same frames without a solver: the creep reads as part of the turn, and the pole the turn
    // gives is far off, even from the refracted pole the stars turn about.
    ASSERT_TRUE(turnOnly.found);
    EXPECT_GT(turnOnly.lastRefractedErrorPx, 5.0);
    // The turn measured beside the solves misses their pole just as far: the check that tells.
    EXPECT_TRUE(solved.turnChecked);
    EXPECT_GT(solved.turnOffsetPx, 5.0);
}

// On a mount that stands still, the turn measured beside the solves centres on the solve's
// refracted pole, once the sky has turned enough for it to hold.
TEST(SolvingWorker, TheTurnMeasuredBesideTheSolvesCentresOnTheirRefractedPole)
{
    const CreepRun still = runNight(true, "", 5);
    std::printf("still mount, 5 min: turn checked %d, %.2f px from the refracted pole, +/- %.2f px\n",
                int(still.turnChecked), still.turnOffsetPx, still.turnSigmaPx);
    ASSERT_TRUE(still.turnChecked);
    EXPECT_LT(still.turnOffsetPx, 3 * still.turnSigmaPx + 1.0);
    EXPECT_LT(still.lastErrorPx, 0.5);
}

// Without a star index the worker goes on with the sky's turning, and the estimate says why it does
// not solve.
TEST(SolvingWorker, WithoutAStarIndexSaysWhyAndMeasuresTheTurn)
{
    const SkyConfigReading reading = readSkyConfig("sky speed=10 time=2026-12-15T21:00:00Z");
    ASSERT_TRUE(reading.config) << reading.reason;
    const SkyRenderer sky(WIDTH, HEIGHT, *reading.config, 0);
    PoleFinderWorker worker(WIDTH, HEIGHT, {}, 0);
    worker.solveWith([&] {
        return std::make_unique<IndexFrameSolver>(WIDTH, HEIGHT, Site{52, 0}, currentUtc, Air{},
                                                  "/nonexistent/star/index");
    });
    worker.start();
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    uint64_t analysed = 0;
    PoleEstimate estimate;
    for (int64_t frame = 0; frame < 20 * SKY_FRAMES_PER_SECOND && !estimate.hasPole; ++frame) {
        sky.render(frame, picture.data());
        if (!worker.offerFrame(picture.data(), sky.geometry().frameSeconds(frame)))
            continue;
        ASSERT_TRUE(settle(worker, ++analysed));
        worker.latest(estimate);
    }
    EXPECT_FALSE(estimate.sky.solved);
    EXPECT_NE(std::string(estimate.sky.reason).find(STAR_INDEX_PACKAGE), std::string::npos) << estimate.sky.reason;
    ASSERT_TRUE(estimate.hasPole);
    EXPECT_NEAR(estimate.poleXPx, 520, 4 * estimate.sigmaXPx + 0.5);
}

}  // namespace
}  // namespace kelvane::astro
