// The mount in the simulated sky, judged by the pictures it gives: a turn in right ascension turns
// everything about the axis, creep slides the sky steadily. Turns and slides are fitted here from
// rendered centroids; expectations come from the keys alone.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"
#include "sky_picture_measures.h"

namespace kelvane {
namespace {

TEST(SkyMount, ATurnInRightAscensionTurnsEverythingAboutTheAxis)
{
    struct Case {
        double degrees;
        int64_t doneFrame;  // the turn lasts max(1, |degrees| / 15) s from 1 s
    } cases[] = {{30, 30 + 60}, {90, 30 + 180}, {-60, 30 + 120}};
    const SkyPoint axis{380.5, 310.25};
    for (const Case& c : cases) {
        const std::string keys = "speed=0 pole=470,240 axis=380.5,310.25 scale=20 raturn=1:" +
                                 std::to_string(c.degrees) + NIGHT;
        SkyRenderer sky = skyWith(keys);
        for (int64_t frame : {c.doneFrame, c.doneFrame + 45}) {  // at its end and once it is over
            Pairs pairs = measuredPairs(sky, 0, frame);
            ASSERT_GE(pairs.before.size(), 8u) << keys;
            FittedTurn turn = fitTurn(pairs);
            EXPECT_NEAR(turn.counterClockwiseDegrees, c.degrees, 0.002) << keys;
            EXPECT_NEAR(turn.centre.x, axis.x, 0.02) << keys;
            EXPECT_NEAR(turn.centre.y, axis.y, 0.02) << keys;
            EXPECT_LT(turn.worstPixels, 0.02) << keys;

            double angle = -c.degrees * DEGREES;  // as the picture's y runs down
            SkyPoint pole = sky.geometry().truth(frame).pole;
            double dx = 470 - axis.x, dy = 240 - axis.y;
            EXPECT_NEAR(pole.x, axis.x + dx * std::cos(angle) - dy * std::sin(angle), 1e-9) << keys;
            EXPECT_NEAR(pole.y, axis.y + dx * std::sin(angle) + dy * std::cos(angle), 1e-9) << keys;
        }
        // Half way through, half the angle.
        Pairs half = measuredPairs(sky, 0, (30 + c.doneFrame) / 2);
        EXPECT_NEAR(fitTurn(half).counterClockwiseDegrees, c.degrees / 2, 0.002) << keys;
    }
}

TEST(SkyMount, AfterTheMountsTurnTheSkyTurnsAboutItsTurnedPole)
{
    // A degree a second of the sky's own turn, 90 degrees of the mount's from 1 s to 7 s.
    SkyRenderer sky = skyWith(std::string("pole=470,240 axis=400,300 scale=20 raturn=1:90") + NIGHT);
    const int64_t after = 8 * 30;
    Pairs pairs = measuredPairs(sky, after, after + 60);
    ASSERT_GE(pairs.before.size(), 8u);
    FittedTurn turn = fitTurn(pairs);
    SkyPoint pole = sky.geometry().truth(after).pole;
    EXPECT_NEAR(pole.x, 400 - 60, 1e-9) << "(70, -60) from the axis turned a quarter counter-clockwise";
    EXPECT_NEAR(pole.y, 300 - 70, 1e-9);
    EXPECT_NEAR(turn.counterClockwiseDegrees, 2, 0.002) << "the northern sky, counter-clockwise";
    EXPECT_NEAR(turn.centre.x, pole.x, 0.05);
    EXPECT_NEAR(turn.centre.y, pole.y, 0.05);
}

TEST(SkyMount, CreepSlidesTheWholeSkySteadily)
{
    SkyRenderer sky = skyWith(std::string("speed=0 pole=420,280 creep=6,-3.5") + NIGHT);
    for (int64_t frame : {15, 900, 1800, 5400}) {  // half a second to three minutes
        Pairs pairs = measuredPairs(sky, 0, frame);
        ASSERT_GE(pairs.before.size(), 8u) << frame;
        double minutes = frame / 30.0 / 60;
        for (size_t i = 0; i < pairs.before.size(); ++i) {
            EXPECT_NEAR(pairs.after[i].x - pairs.before[i].x, 6 * minutes, 0.02) << frame;
            EXPECT_NEAR(pairs.after[i].y - pairs.before[i].y, -3.5 * minutes, 0.02) << frame;
        }
        SkyTruth truth = sky.geometry().truth(frame);
        EXPECT_NEAR(truth.pole.x, 420 + 6 * minutes, 1e-9);
        EXPECT_NEAR(truth.pole.y, 280 - 3.5 * minutes, 1e-9);
        EXPECT_EQ(truth.axis.x, 400) << "the axis stays where it is";
    }
}

}  // namespace
}  // namespace kelvane
