#include "angles.h"

#include <gtest/gtest.h>

namespace kelvane::astro {
namespace {

TEST(Angles, WrapIntoOnePeriod)
{
    struct Case {
        double angle, period, expected;
    } cases[] = {
        {0.0, 24.0, 0.0}, {25.5, 24.0, 1.5}, {-0.5, 24.0, 23.5}, {-24.0, 24.0, 0.0}, {48.0, 24.0, 0.0},
        {-1e-18, 24.0, 0.0},  // rounds up to the period itself, which is the same as 0
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(wrapPositive(c.angle, c.period), c.expected) << c.angle;
}

TEST(Angles, SiderealRateIsFifteenArcsecondsASecond)
{
    // 360 degrees per sidereal day: 15.0411 arcseconds per second.
    EXPECT_NEAR(SIDEREAL_RATE_ARCSEC_PER_SECOND, 15.0411, 1e-4);
}

}  // namespace
}  // namespace kelvane::astro
