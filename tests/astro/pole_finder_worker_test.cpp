#include "pole_finder_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <sep.h>
}

#include "drawn_frames.h"
#include "faint_sky_sum.h"
#include "frame_stars.h"
#include "estimate_text.h"
#include "synthetic_sky.h"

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

// A small turning sky, rendered: the frame stream of the tests below. Its frames are a third of a
// second of sky time apart (a sky ten times the real one at 30 frames a second).
constexpr double SKY_SECONDS_PER_FRAME = 1 / 3.0;

testing::SyntheticSky smallSky(unsigned seed)
{
    testing::SyntheticSky sky;
    sky.widthPx = 320;
    sky.heightPx = 240;
    sky.poleXPx = 150;
    sky.poleYPx = 130;
    sky.starCount = 40;
    sky.keepInView = true;
    sky.rateRadiansPerSecond = SIDEREAL_RATE_ARCSEC_PER_SECOND / ARCSEC_PER_RADIAN;
    sky.seed = seed;
    sky.build();
    return sky;
}

// A sky whose single frames show a handful of stars above the grain, and their sums a few dozen.
constexpr double FAINT_LIGHT_SHARE = 0.12;
constexpr double FAINT_GRAIN_LEVELS = 4;
// A sky twenty times the real one at 30 frames a second, for eight sky minutes: the finder's fit
// wants ten points of at least six analysed frames each, and the field turns a tenth of a pixel
// over a sum.
constexpr size_t FAINT_SKY_FRAMES = 720;
constexpr double FAINT_SKY_SECONDS_PER_FRAME = 2 / 3.0;

// Waits (up to a deadline, not a measure of speed) until the worker has made `count` estimates.
bool settle(const PoleFinderWorker& worker, uint64_t count)
{
    PoleEstimate estimate;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (worker.latest(estimate) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Stop and Find Pole pressed at random moments: while a detection waits in the queue, while one
// is analysed, between two frames. Every run analyses the frames it is given, and the last one,
// left to run, reaches a pole.
TEST(PoleFinderWorker, StopAndStartAtAnyMomentLeaveAWorkingFinder)
{
    testing::SyntheticSky sky = smallSky(5);
    std::vector<std::vector<uint32_t>> frames(64);
    for (size_t k = 0; k < frames.size(); ++k)
        sky.render(double(k) * SKY_SECONDS_PER_FRAME, frames[k]);
    std::mt19937 draws(20);
    std::uniform_int_distribution<int> framesBetweenPresses(0, 12);
    std::bernoulli_distribution waitForTheWorker(0.3);

    PoleFinderWorker worker(sky.widthPx, sky.heightPx, {}, 0);
    int frame = 0;
    auto offer = [&] {
        ++frame;
        return worker.offerFrame(frames[size_t(frame) % frames.size()].data(), frame * SKY_SECONDS_PER_FRAME);
    };
    for (int press = 0; press < 100; ++press) {
        const bool starting = press % 2 == 0;
        if (starting) {
            worker.start();
            // The run's first frame is taken, and analysed.
            ASSERT_TRUE(offer()) << "press " << press;
            ASSERT_TRUE(settle(worker, 1)) << "press " << press << ": the run analyses nothing";
        } else {
            worker.stop();
        }
        for (int k = framesBetweenPresses(draws); k > 0; --k) {
            offer();
            if (waitForTheWorker(draws))
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    worker.start();
    PoleEstimate estimate;
    uint64_t analysed = 0;
    // The sky goes on turning from where the frames left it: rendered afresh from here.
    std::vector<uint32_t> picture;
    const double restartSeconds = (frame + 1) * SKY_SECONDS_PER_FRAME;
    for (int k = 0; k < 600 && !estimate.hasPole; ++k) {
        sky.render(k * SKY_SECONDS_PER_FRAME, picture);
        if (worker.offerFrame(picture.data(), restartSeconds + k * SKY_SECONDS_PER_FRAME)) {
            ASSERT_TRUE(settle(worker, ++analysed));
        }
        worker.latest(estimate);
    }
    ASSERT_TRUE(estimate.hasPole) << describeForTest(estimate);
    EXPECT_NEAR(estimate.poleXPx, sky.poleXPx, 4 * estimate.sigmaXPx + 0.5);
    EXPECT_NEAR(estimate.poleYPx, sky.poleYPx, 4 * estimate.sigmaYPx + 0.5);
}

// The probe analyses frames on one thread with FrameStars and PoleFinder; the programs hand them
// to the worker. The same frames give the same pole either way.
TEST(PoleFinderWorker, GivesTheSamePoleAsTheOneThreadPath)
{
    testing::SyntheticSky renderer = smallSky(8);
    std::vector<std::vector<uint32_t>> frames(240);
    for (size_t k = 0; k < frames.size(); ++k)
        renderer.render(double(k) * SKY_SECONDS_PER_FRAME, frames[k]);
    // A jump of the field a third of the way: the follow is lost and the stars detected again.
    for (size_t k = frames.size() / 3; k < frames.size(); ++k)
        std::rotate(frames[k].begin(), frames[k].begin() + 40, frames[k].end());

    PoleFinderOptions options;
    options.foundSigmaPx = 0;
    FrameStars frameStars(renderer.widthPx, renderer.heightPx);
    PoleFinder finder(options);
    PoleEstimate oneThread;
    for (size_t k = 0; k < frames.size(); ++k) {
        const double time = double(k) * SKY_SECONDS_PER_FRAME;
        if (frameStars.measure(frames[k].data(), time))
            oneThread = finder.addFrame(time, frameStars.stars(), frameStars.detectionError());
    }

    PoleFinderWorker worker(renderer.widthPx, renderer.heightPx, options, 0);
    worker.start();
    uint64_t analysed = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (worker.offerFrame(frames[k].data(), double(k) * SKY_SECONDS_PER_FRAME)) {
            ASSERT_TRUE(settle(worker, ++analysed));
        }
    }
    PoleEstimate threaded;
    worker.latest(threaded);
    EXPECT_EQ(worker.framesSummed(), 1) << "a sky with stars enough is analysed frame by frame";

    ASSERT_TRUE(oneThread.hasPole);
    ASSERT_TRUE(threaded.hasPole);
    EXPECT_EQ(threaded.status, oneThread.status);
    EXPECT_NEAR(threaded.poleXPx, oneThread.poleXPx, 0.01);
    EXPECT_NEAR(threaded.poleYPx, oneThread.poleYPx, 0.01);
    EXPECT_NEAR(threaded.sigmaXPx, oneThread.sigmaXPx, 0.01);
    EXPECT_EQ(threaded.starsUsed, oneThread.starsUsed);
}

// A short exposure: only the brightest few stars show above the grain of one frame, too few to
// follow the turn. The worker sums frames, says so, and finds the pole on the sums; the same frames
// one at a time do not give it.
TEST(PoleFinderWorker, AFaintSkyIsSummedAndItsPoleFound)
{
    testing::SyntheticSky renderer = smallSky(8);
    renderer.lightShare = FAINT_LIGHT_SHARE;
    renderer.grainLevels = FAINT_GRAIN_LEVELS;
    std::vector<std::vector<uint32_t>> frames(FAINT_SKY_FRAMES);
    for (size_t k = 0; k < frames.size(); ++k)
        renderer.render(double(k) * FAINT_SKY_SECONDS_PER_FRAME, frames[k]);

    PoleFinderOptions options;
    options.foundSigmaPx = 0;
    FrameStars frameStars(renderer.widthPx, renderer.heightPx);
    PoleFinder finder(options);
    PoleEstimate single;
    size_t mostStarsOfAFrame = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const double time = double(k) * FAINT_SKY_SECONDS_PER_FRAME;
        if (frameStars.measure(frames[k].data(), time))
            single = finder.addFrame(time, frameStars.stars(), frameStars.detectionError());
        if (frameStars.measuredByDetection())
            mostStarsOfAFrame = std::max(mostStarsOfAFrame, frameStars.stars().size());
    }
    EXPECT_GT(mostStarsOfAFrame, 0u);
    EXPECT_LT(mostStarsOfAFrame, size_t(FaintSkySum::FEWEST_STARS));
    EXPECT_FALSE(single.hasPole) << describeForTest(single);

    PoleFinderWorker worker(renderer.widthPx, renderer.heightPx, options, 0);
    worker.start();
    int mostSummed = 1;
    for (size_t k = 0; k < frames.size(); ++k) {
        worker.offerFrame(frames[k].data(), double(k) * FAINT_SKY_SECONDS_PER_FRAME);
        // Frames that only went into a sum make no estimate; a sum handed over for analysis does.
        ASSERT_TRUE(settle(worker, worker.handedOver()));
        mostSummed = std::max(mostSummed, worker.framesSummed());
    }
    PoleEstimate summed;
    worker.latest(summed);
    EXPECT_EQ(mostSummed, FaintSkySum::FRAMES);
    EXPECT_EQ(worker.framesSummed(), FaintSkySum::FRAMES);
    ASSERT_TRUE(summed.hasPole) << describeForTest(summed);
    EXPECT_NEAR(summed.poleXPx, renderer.poleXPx, 4 * summed.sigmaXPx + 0.5);
    EXPECT_NEAR(summed.poleYPx, renderer.poleYPx, 4 * summed.sigmaYPx + 0.5);
    EXPECT_GE(summed.starsUsed, FaintSkySum::FEWEST_STARS);

    // A new start begins with single frames again.
    worker.start();
    EXPECT_EQ(worker.framesSummed(), 1);
}

// SEP's object buffer made too small for a star: its extraction fails. That shows as its own
// status with SEP's words, on both paths, and is told on standard error once, not on every frame.
TEST(PoleFinderWorker, AFailedDetectionIsSaidAsSuchNotAsNoStars)
{
    testing::SyntheticSky sky = smallSky(3);
    std::vector<uint32_t> picture;
    sky.render(0, picture);
    const size_t pixstack = sep_get_extract_pixstack();
    sep_set_extract_pixstack(4);

    ::testing::internal::CaptureStderr();
    FrameStars frameStars(sky.widthPx, sky.heightPx);
    PoleFinder finder;
    PoleEstimate oneThread;
    for (int k = 0; k < 20; ++k) {
        if (frameStars.measure(picture.data(), k))
            oneThread = finder.addFrame(k, frameStars.stars(), frameStars.detectionError());
    }
    PoleFinderWorker worker(sky.widthPx, sky.heightPx, {}, 0);
    worker.start();
    uint64_t analysed = 0;
    for (int k = 0; k < 20; ++k) {
        if (worker.offerFrame(picture.data(), k)) {
            ASSERT_TRUE(settle(worker, ++analysed));
        }
    }
    PoleEstimate threaded;
    worker.latest(threaded);
    const std::string told = ::testing::internal::GetCapturedStderr();
    sep_set_extract_pixstack(pixstack);

    for (const PoleEstimate& estimate : {oneThread, threaded}) {
        EXPECT_EQ(estimate.status, PoleStatus::DetectionFailed);
        EXPECT_FALSE(estimate.hasPole);
        const std::string message = estimate.detectionError;
        EXPECT_FALSE(message.empty());
    }
    // Once for each of the two paths' runs.
    const size_t first = told.find("Star detection failed");
    ASSERT_NE(first, std::string::npos) << told;
    const size_t second = told.find("Star detection failed", first + 1);
    ASSERT_NE(second, std::string::npos) << told;
    EXPECT_EQ(told.find("Star detection failed", second + 1), std::string::npos) << told;

    // With room again, the same frame's stars are found.
    EXPECT_TRUE(frameStars.measure(picture.data(), 40.0));
    EXPECT_TRUE(frameStars.detectionError().empty());
    EXPECT_GE(frameStars.stars().size(), 20u);
}

}  // namespace
}  // namespace kelvane::astro
