/*
 * Tests StarTracker on drawn frames whose stars are known. A StarDetector finds the stars in a
 * first frame, restart() takes them over, and follow() then measures them in the frames after it,
 * each call building on the one before. addScatter scores the measured positions against the true
 * ones. The tests cover precision, a sliding field, and the cases in which the tracker must report
 * itself lost.
 */
#include "star_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "drawn_frames.h"
#include "star_detector.h"

namespace kelvane::astro {
namespace {

using testing::drawFrame;
using testing::HEIGHT;
using testing::scatteredStars;
using testing::TrueStar;
using testing::WIDTH;

// Adds the squared distance from each true star to the nearest measured one, where one lies within
// 1 px, and counts those true stars.
void addScatter(const std::vector<TrueStar>& truth, double shiftX, double shiftY,
                std::span<const StarCentroid> measured, double& sumSquares, int& found)
{
    for (const TrueStar& star : truth) {
        // Starts far beyond the 1 px limit, so an empty measurement adds nothing.
        double nearest = 1e9;
        for (const StarCentroid& centroid : measured)
            nearest = std::min(nearest, std::hypot(centroid.xPx - star.x - shiftX, centroid.yPx - star.y - shiftY));
        // A star farther off counts as missed and stays out of the sum. A small scatter alone
        // therefore proves little, and callers check the count as well.
        if (nearest < 1.0) {
            sumSquares += nearest * nearest;
            ++found;
        }
    }
}

TEST(StarTracker, WindowedCentroidsScatterNoMoreThanTheDetectors)
{
    StarDetector detector(WIDTH, HEIGHT);
    StarTracker tracker(WIDTH, HEIGHT);
    double detectorSquares = 0, trackerSquares = 0;
    int detectorFound = 0, trackerFound = 0;
    const auto stars = scatteredStars(11, 40);
    // Twenty steps of 0.05 px add up to one whole pixel.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // Sub-pixel steps, so that every phase of a star on the pixel grid is measured.
        const double shift = 0.05 * seed;
        const auto frame = drawFrame(stars, shift, -shift, seed);
        const auto detected = detector.detect(frame.data());
        addScatter(stars, shift, -shift, detected, detectorSquares, detectorFound);
        const std::vector<StarCentroid> found(detected.begin(), detected.end());
        // The tracker gets the same frame and the detector's own finds, so both are scored against
        // the same grain.
        addScatter(stars, shift, -shift, tracker.restart(frame.data(), found), trackerSquares, trackerFound);
    }
    // If nothing was found this is 0/0, a NaN, and the upper limits below fail instead of passing.
    const double detectorRms = std::sqrt(detectorSquares / detectorFound);
    const double trackerRms = std::sqrt(trackerSquares / trackerFound);
    // Whole-number arithmetic, so the multiplication must come first: 98 / 100 alone would be 0.
    // For 800 stars found by the detector the tracker needs 784.
    EXPECT_GE(trackerFound, detectorFound * 98 / 100);
    EXPECT_LT(trackerRms, 0.1);
    EXPECT_LE(trackerRms, detectorRms * 1.05) << "detector " << detectorRms;
}

TEST(StarTracker, FollowsAFieldThatSlidesAPixelAFrame)
{
    const auto stars = scatteredStars(5, 25);
    StarDetector detector(WIDTH, HEIGHT);
    StarTracker tracker(WIDTH, HEIGHT);
    auto first = drawFrame(stars, 0, 0, 100);
    const auto detected = detector.detect(first.data());
    const std::vector<StarCentroid> found(detected.begin(), detected.end());
    ASSERT_GE(tracker.restart(first.data(), found).size(), stars.size() - 1);
    // A knob turn: still, then 1.3 px a frame down and left for 20 frames, then still again.
    double shiftX = 0, shiftY = 0;
    for (int frame = 1; frame <= 30; ++frame) {
        // Frames 4 to 23 move, which carries the field 26 px left and 14 px down in total.
        if (frame > 3 && frame <= 23)
            shiftX -= 1.3, shiftY += 0.7;
        // Seeds 101 to 130 give each frame fresh grain, different from that of the first frame.
        const auto picture = drawFrame(stars, shiftX, shiftY, 100 + frame);
        const auto measured = tracker.follow(picture.data());
        // Stops at once, because the later frames mean nothing after the tracker has lost the
        // field.
        ASSERT_FALSE(tracker.lost()) << "frame " << frame;
        // Begun anew for each frame, so that one bad frame is not averaged away by good ones.
        double squares = 0;
        int matched = 0;
        addScatter(stars, shiftX, shiftY, measured, squares, matched);
        EXPECT_EQ(size_t(matched), measured.size()) << "frame " << frame << ": a measured star is no true one";
        // Stars that the slide carried to the picture's edge are no longer measured.
        const auto inside = std::count_if(stars.begin(), stars.end(), [&](const TrueStar& star) {
            // Only the left and lower edges are checked, as the field moves towards those. A star
            // at x = 32 ends at 6, inside the 7 px margin, and is no longer expected.
            return star.x + shiftX >= 7 && star.y + shiftY < HEIGHT - 7;
        });
        // One star fewer than expected is tolerated; adding it on the left avoids an unsigned
        // subtraction.
        EXPECT_GE(measured.size() + 1, size_t(inside)) << "frame " << frame;
        EXPECT_LT(std::sqrt(squares / matched), 0.1) << "frame " << frame;
    }
}

TEST(StarTracker, SaysLostWhenTheStarsAreGoneOrTheFieldJumps)
{
    const auto stars = scatteredStars(7, 20);
    StarDetector detector(WIDTH, HEIGHT);
    StarTracker tracker(WIDTH, HEIGHT);
    const auto first = drawFrame(stars, 0, 0, 1);
    const auto detected = detector.detect(first.data());
    const std::vector<StarCentroid> found(detected.begin(), detected.end());
    ASSERT_FALSE(tracker.restart(first.data(), found).empty());

    struct Case {
        const char* what;
        std::vector<uint32_t> frame;
    };
    const std::vector<Case> cases = {
        {"a jump of 15 px", drawFrame(stars, 15, 0, 2)},
        {"clouds: noise only", drawFrame({}, 0, 0, 3)},
        {"a black frame", std::vector<uint32_t>(size_t(WIDTH) * HEIGHT, 0)},
        {"a white frame", std::vector<uint32_t>(size_t(WIDTH) * HEIGHT, 0xFFFFFF)},
    };
    for (const Case& lostCase : cases) {
        // Each case needs a tracker that is following again. Without this, the cases after the
        // first could pass merely because the tracker was already lost.
        tracker.restart(first.data(), found);
        EXPECT_TRUE(tracker.follow(lostCase.frame.data()).empty()) << lostCase.what;
        EXPECT_TRUE(tracker.lost()) << lostCase.what;
    }
    tracker.restart(first.data(), found);
    EXPECT_TRUE(tracker.follow(nullptr).empty());
    EXPECT_TRUE(tracker.lost());
    // Stars whose window leaves the picture are dropped, not read outside it.
    const std::vector<StarCentroid> atEdges = {{0, 0, 1}, {WIDTH - 1.0, HEIGHT - 1.0, 1}, {-50, 20, 1}, {NAN, 3, 1}};
    // NAN needs its own entry because comparisons such as less-than are false for it, so it can
    // slip past a plain test for being outside.
    EXPECT_TRUE(tracker.restart(first.data(), atEdges).empty());
    // With no star kept, the tracker is lost straight after restart(), before any follow().
    EXPECT_TRUE(tracker.lost());
    StarTracker empty(0, 0);
    // The stars are good ones here, but a picture of no size has no room for any window.
    EXPECT_TRUE(empty.restart(first.data(), found).empty());
}

}  // namespace
}  // namespace kelvane::astro
