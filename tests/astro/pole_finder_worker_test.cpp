#include "pole_finder_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "drawn_frames.h"

namespace kelvane::astro {
namespace {

using testing::drawFrame;
using testing::HEIGHT;
using testing::scatteredStars;
using testing::WIDTH;

constexpr double FRAMES_PER_SECOND = 30;

// Offers one frame and waits (up to a deadline, not a measure of speed) until the worker has
// analysed everything it took, so that no frame is dropped for being early.
bool offerAndSettle(PoleFinderWorker& worker, const std::vector<uint32_t>& frame, double timeSeconds,
                    uint64_t& analysed)
{
    const bool taken = worker.offerFrame(frame.data(), timeSeconds);
    if (taken)
        ++analysed;
    PoleEstimate estimate;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker.latest(estimate) < analysed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return taken;
}

struct Offered {
    uint64_t taken = 0;
    uint64_t analysed = 0;
};

// Frames of one star field, still or shifted, from `from` to `to` seconds.
Offered offerField(PoleFinderWorker& worker, const std::vector<testing::TrueStar>& stars, double shiftX, double from,
               double to, uint64_t& analysed)
{
    Offered run;
    for (int frame = int(from * FRAMES_PER_SECOND); frame < int(to * FRAMES_PER_SECOND); ++frame) {
        const double time = frame / FRAMES_PER_SECOND;
        run.taken += offerAndSettle(worker, drawFrame(stars, shiftX, 0, unsigned(frame)), time, analysed);
    }
    run.analysed = analysed;
    return run;
}

TEST(PoleFinderWorker, AnalysesEveryFrameAndDetectsOnlyEveryTwoSecondsOrWhenLost)
{
    const auto stars = scatteredStars(3, 30);
    PoleFinderWorker worker(WIDTH, HEIGHT, {}, 60, 2.0);
    worker.start();
    uint64_t analysed = 0;

    const Offered still = offerField(worker, stars, 0, 0, 3, analysed);
    EXPECT_EQ(still.taken, 90u);
    EXPECT_EQ(worker.detections(), 2u) << "at 0 s and 2 s";
    PoleEstimate estimate;
    EXPECT_EQ(worker.latest(estimate), 90u);
    // The faintest, near the noise, may drop out of the follow until the next detection.
    EXPECT_GE(estimate.starsInFrame, 24);

    // The field jumps further than a window reaches: that frame is dropped, the stars are detected
    // afresh on the next (the last detection is over a quarter of a second old) and followed again.
    const Offered jumped = offerField(worker, stars, 20, 3, 4, analysed);
    EXPECT_EQ(worker.detections(), 3u);
    EXPECT_GE(jumped.taken, 20u);
    EXPECT_LT(jumped.taken, 30u);
    worker.latest(estimate);
    EXPECT_GE(estimate.starsInFrame, 20) << "some stars slid out of the picture";

    // Clouds: a detection that finds nothing is tried again only after the full two seconds.
    const uint64_t before = worker.detections();
    const std::vector<testing::TrueStar> none;
    const Offered clouded = offerField(worker, none, 0, 4, 7.5, analysed);
    EXPECT_LE(worker.detections() - before, 3u);
    EXPECT_EQ(clouded.taken, worker.detections() - before);
    worker.latest(estimate);
    EXPECT_FALSE(estimate.hasPole);
    EXPECT_EQ(estimate.starsInFrame, 0);

    // Stopped: nothing more is taken.
    worker.stop();
    EXPECT_FALSE(worker.offerFrame(drawFrame(stars, 0, 0, 1).data(), 8.0));
    EXPECT_FALSE(worker.offerFrame(nullptr, 8.1));
}

}  // namespace
}  // namespace kelvane::astro
