// The pole finder's worker with the sky solved: on the simulated sky's rendered frames, the pole is
// placed by the first solve, followed through a knob turn, and judged by the sky's own truth.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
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

// A sky at the real rate whose pole a knob moves by (25, -12) px from its 4th second. The sky draws
// no refraction, so the solver is told of no air: its true pole is then the sky's pole.
TEST(SolvingWorker, PlacesThePoleFromTheFirstSolveAndFollowsAKnobTurn)
{
    const SkyConfigReading reading =
        readSkyConfig("sky speed=1 pole=437.5,281.25 time=2026-12-15T21:00:00Z shift=4:25,-12");
    ASSERT_TRUE(reading.config) << reading.reason;
    const SkyRenderer sky(WIDTH, HEIGHT, *reading.config, 0);
    std::atomic<double> frameUtc = 0;
    PoleFinderWorker worker(WIDTH, HEIGHT, {}, 0);
    worker.solveWith([&] {
        return std::make_unique<IndexFrameSolver>(WIDTH, HEIGHT,
                                                  Site{reading.config->latitudeDegrees, reading.config->longitudeDegrees},
                                                  [&] { return UtcTime{frameUtc.load()}; }, Air{0, 10});
    });
    worker.start();

    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    uint64_t analysed = 0;
    PoleEstimate estimate;
    bool placedBeforeTheKnob = false;
    for (int64_t frame = 0; frame < 7 * SKY_FRAMES_PER_SECOND; ++frame) {
        sky.render(frame, picture.data());
        frameUtc = sky.geometry().truth(frame).utcUnixSeconds;
        if (!worker.offerFrame(picture.data(), sky.geometry().frameSeconds(frame)))
            continue;
        ASSERT_TRUE(settle(worker, ++analysed));
        worker.latest(estimate);
        if (frame < 4 * SKY_FRAMES_PER_SECOND && estimate.sky.solved) {
            placedBeforeTheKnob = true;
            const SkyTruth truth = sky.geometry().truth(frame);
            EXPECT_EQ(estimate.status, PoleStatus::Found);
            EXPECT_NEAR(estimate.poleXPx, truth.pole.x, 0.2) << "frame " << frame;
            EXPECT_NEAR(estimate.poleYPx, truth.pole.y, 0.2) << "frame " << frame;
            EXPECT_NEAR(estimate.sky.poleStar.xPx, truth.poleStar.x, 0.3) << "frame " << frame;
            EXPECT_NEAR(estimate.sky.poleStar.yPx, truth.poleStar.y, 0.3) << "frame " << frame;
            EXPECT_NEAR(estimate.sky.scaleArcsecPerPx, 30, 0.15);
        }
    }
    EXPECT_TRUE(placedBeforeTheKnob);
    const SkyTruth last = sky.geometry().truth(7 * SKY_FRAMES_PER_SECOND - 1);
    ASSERT_TRUE(estimate.hasPole);
    EXPECT_TRUE(estimate.sky.solved) << estimate.sky.reason;
    EXPECT_NEAR(estimate.poleXPx, last.pole.x, 0.3);
    EXPECT_NEAR(estimate.poleYPx, last.pole.y, 0.3);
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
