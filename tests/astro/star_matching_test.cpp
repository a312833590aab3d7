/*
 * Tests the steps that relate two star lists to each other: pairing near points, voting for the
 * slide between two fields, and measuring the turn of paired points. The inputs are built from a
 * known slide or angle, so each answer can be compared with the value that made it. Where two
 * fields have nothing in common, the vote must give no answer.
 */
#include "star_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kelvane::astro {
namespace {

TEST(StarMatching, NearestPairsAreOneToOne)
{
    const std::vector<PointPx> from = {{10, 10}, {50, 50}, {52, 50}};
    const std::vector<PointPx> to = {{11, 10}, {51.2, 50}, {90, 90}};
    std::vector<StarPair> pairs;
    matchNearest(from, to, {0, 0}, 2.5, pairs);
    // The points at x 50 and 52 both lie within reach of 51.2, at 1.2 and 0.8 px. The loser stays
    // unpaired instead of sharing the point.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].from, 0);
    EXPECT_EQ(pairs[0].to, 0);
    EXPECT_EQ(pairs[1].from, 2);  // 51.2 is nearer 52 than 50
    EXPECT_EQ(pairs[1].to, 1);
    // Two later points near one earlier point: only the nearer pairs with it.
    const std::vector<PointPx> crowd = {{10.5, 10}, {9.2, 10}};
    // pairs still holds the two from the first call, so a size of 1 also shows that the list is
    // started afresh.
    matchNearest(from, crowd, {0, 0}, 2.5, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].to, 0);
}

TEST(StarMatching, TheVoteFindsTheFieldsSlideAmongStrangers)
{
    std::mt19937 draws(5);
    std::uniform_real_distribution<double> across(0, 800), down(0, 600);
    struct Case {
        double dx, dy;
    } cases[] = {{0, 0}, {37.3, -12.8}, {-150, 99.5}, {1.1, 0.9}};
    for (const Case& c : cases) {
        std::vector<PointPx> from, to;
        for (int i = 0; i < 40; ++i) {
            from.push_back({across(draws), down(draws)});
            to.push_back({from.back().xPx + c.dx, from.back().yPx + c.dy});
        }
        // With these, 40 points face 55, which makes 2200 differences, and only the 40 true pairs
        // are built to agree on one shift.
        for (int i = 0; i < 15; ++i)  // stars that only one frame shows
            to.push_back({across(draws), down(draws)});
        ShiftVote vote;
        const auto shift = vote.vote(from, to, 60, 300, 10);
        ASSERT_TRUE(shift.has_value()) << c.dx;
        // The true pairs carry no noise, so the shift has to be exact and not merely close to the
        // right pixel.
        EXPECT_NEAR(shift->xPx, c.dx, 1e-6);
        EXPECT_NEAR(shift->yPx, c.dy, 1e-6);
    }
    // Unrelated fields: no shift wins.
    std::vector<PointPx> a, b;
    for (int i = 0; i < 40; ++i) {
        a.push_back({across(draws), down(draws)});
        b.push_back({across(draws), down(draws)});
    }
    ShiftVote vote;
    EXPECT_FALSE(vote.vote(a, b, 60, 300, 10).has_value());
}

TEST(StarMatching, TheTurnOfRigidlyTurnedPointsIsItsAngle)
{
    const std::vector<PointPx> from = {{100, 100}, {300, 120}, {250, 400}, {40, 500}};
    for (double degrees : {-3.0, 0.0, 0.01, 25.0}) {
        // The turn is kept in radians for the comparison below; 0.01 degrees is about 0.000175.
        const double angle = degrees * M_PI / 180, c = std::cos(angle), s = std::sin(angle);
        std::vector<PointPx> to;
        std::vector<StarPair> pairs;
        for (size_t i = 0; i < from.size(); ++i) {
            // About an arbitrary point, with a slide on top: neither changes the angle.
            const double dx = from[i].xPx - 700, dy = from[i].yPx + 80;
            to.push_back({700 + c * dx - s * dy + 13, -80 + s * dx + c * dy - 4});
            // Point i is paired with itself, so a failure here lies in the angle and not in the
            // matching.
            pairs.push_back({int(i), int(i)});
        }
        // So tight a bound rules out small-angle shortcuts: at 25 degrees the sine is 0.4226 but
        // the angle 0.4363.
        EXPECT_NEAR(rigidTurnRadians(from, to, pairs), angle, 1e-12) << degrees;
    }
}

}  // namespace
}  // namespace kelvane::astro
