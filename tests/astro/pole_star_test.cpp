#include "pole_star.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "meeus_reference.h"

namespace kelvane::astro {
namespace {

std::string isoText(const meeus::CalendarTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                  static_cast<int>(t.second));
    return text;
}

// The second implementation against the worked examples printed in Meeus, "Astronomical Algorithms"
// (2nd ed.), so that agreement with it means something.
TEST(MeeusReference, ReproducesTheBooksWorkedExamples)
{
    // Example 7.a: 1957 October 4.81 is JD 2436116.31.
    EXPECT_NEAR(meeus::julianDay({1957, 10, 4, 19, 26, 24.0}), 2436116.31, 1e-6);
    // Example 12.b: 1987 April 10, 19h21m00s UT, mean sidereal time 8h34m57.0896s.
    EXPECT_NEAR(meeus::meanSiderealTimeDegrees(meeus::julianDay({1987, 4, 10, 19, 21, 0.0})) / 15.0,
                8 + 34 / 60.0 + 57.0896 / 3600.0, 0.0002 / 3600.0);
    // Example 22.a: 1987 April 10, 0h TD: nutation -3.788" and +9.443", mean obliquity 23d26'27.407".
    const double t = (2446895.5 - 2451545.0) / 36525.0;
    double longitude = 0.0, obliquity = 0.0;
    meeus::nutationArcsec(t, longitude, obliquity);
    EXPECT_NEAR(longitude, -3.788, 0.002);
    EXPECT_NEAR(obliquity, 9.443, 0.002);
    EXPECT_NEAR(meeus::meanObliquityDegrees(t), 23 + 26 / 60.0 + 27.407 / 3600.0, 0.001 / 3600.0);

    // Examples 21.b and 23.a: theta Persei on 2028 November 13.19 TD. Mean place of date
    // 2h46m11.331s +49d20'54.54"; apparent place 2h46m14.390s +49d21'07.45".
    const meeus::CatalogueStar thetaPersei = {(2 + 44 / 60.0 + 11.986 / 3600.0) * 15.0,
                                              49 + 13 / 60.0 + 42.48 / 3600.0, 0.03425 * 15.0 / 3600.0,
                                              -0.0895 / 3600.0};
    const double julianDayTt = 2462088.69;
    const meeus::EquatorialPlace mean = meeus::meanPlaceOfDate(thetaPersei, julianDayTt);
    EXPECT_NEAR(mean.rightAscensionDegrees / 15.0, 2 + 46 / 60.0 + 11.331 / 3600.0, 0.002 / 3600.0);
    EXPECT_NEAR(mean.declinationDegrees, 49 + 20 / 60.0 + 54.54 / 3600.0, 0.02 / 3600.0);
    const meeus::EquatorialPlace apparent = meeus::apparentPlace(thetaPersei, julianDayTt);
    EXPECT_NEAR(apparent.rightAscensionDegrees / 15.0, 2 + 46 / 60.0 + 14.390 / 3600.0, 0.005 / 3600.0);
    EXPECT_NEAR(apparent.declinationDegrees, 49 + 21 / 60.0 + 7.45 / 3600.0, 0.05 / 3600.0);
}

struct PoleStarCase {
    meeus::CalendarTime utc;
    double latitudeDegrees, longitudeDegrees;
};

// Sites in both hemispheres (Greenwich, Leiden, Mauna Kea, Reykjavik, the equator, Sydney, Paranal,
// Dunedin, the South Pole) and moments from 2000 to 2050.
const PoleStarCase POLE_STAR_CASES[] = {
    {{2000, 1, 1, 12, 0, 0}, 51.4769, -0.0005},  {{2026, 12, 15, 21, 0, 0}, 52.1, 4.3},
    {{2035, 6, 21, 3, 30, 0}, 19.82, -155.47},   {{2050, 12, 31, 23, 59, 59}, 64.13, -21.9},
    {{2012, 7, 1, 0, 0, 0}, 0.0, 100.0},         {{2010, 3, 20, 18, 0, 0}, -33.87, 151.21},
    {{2018, 8, 1, 1, 15, 0}, -24.63, -70.40},    {{2044, 9, 10, 22, 0, 0}, -45.87, 170.5},
    {{2003, 11, 23, 10, 7, 31}, -90.0, 0.0},     {{2031, 2, 28, 6, 45, 12}, -0.01, -179.99},
};

// The product against the second implementation: hour angle within 1 s of time, polar distance within
// 1", the clock reading to the minute. The second implementation leaves out the frame bias, light
// deflection, parallax and the IAU 2000 corrections to precession and nutation; together these are
// worth well under 0.1" on the sky, about 0.5 s of hour angle at Polaris's distance from the pole.
TEST(PoleStar, AgreesWithTheMeeusReference)
{
    for (const PoleStarCase& c : POLE_STAR_CASES) {
        const std::string when = isoText(c.utc);
        SCOPED_TRACE(when + " at " + std::to_string(c.latitudeDegrees) + ", " + std::to_string(c.longitudeDegrees));
        const std::optional<UtcTime> time = parseUtc(when);
        ASSERT_TRUE(time);
        const PoleStarPlace place = poleStarPlace(*time, {c.latitudeDegrees, c.longitudeDegrees});
        const meeus::PoleStarReference reference = meeus::poleStar(c.utc, c.latitudeDegrees, c.longitudeDegrees);

        EXPECT_EQ(place.north, c.latitudeDegrees >= 0);
        EXPECT_STREQ(place.starName, c.latitudeDegrees >= 0 ? "Polaris" : "sigma Octantis");
        const double hourAngleDifference =
            std::remainder(place.hourAngleHours - reference.hourAngleHours, 24.0) * 3600.0;
        EXPECT_LT(std::fabs(hourAngleDifference), 1.0) << "seconds of time";
        const double siderealDifference =
            std::remainder(place.localSiderealTimeHours - reference.localSiderealTimeHours, 24.0) * 3600.0;
        EXPECT_LT(std::fabs(siderealDifference), 0.1) << "seconds of time";
        EXPECT_NEAR(place.polarDistanceArcmin, reference.polarDistanceArcmin, 1.0 / 60.0);

        // A reading within a second of a minute's edge would make the comparison a coin toss.
        const double referenceClockMinutes = clockReadingHours(reference.hourAngleHours, place.north) * 60.0;
        ASSERT_GT(std::fabs(referenceClockMinutes - std::floor(referenceClockMinutes) - 0.5), 1.0 / 60.0)
            << "pick a moment whose clock reading is not on a rounding edge";
        EXPECT_EQ(formatClockReading(clockReadingHours(place.hourAngleHours, place.north)),
                  formatClockReading(referenceClockMinutes / 60.0));
    }
}

// The figures the design notes give for December 2026 (Leiden at 21:00 UTC on the 15th).
TEST(PoleStar, MatchesTheDesignNotesExample)
{
    const UtcTime time = *parseUtc("2026-12-15T21:00:00Z");
    const PoleStarPlace polaris = poleStarPlace(time, {52.1, 4.3});
    EXPECT_NEAR(polaris.hourAngleHours, 23 + 46.4 / 60.0, 0.05 / 60.0);
    EXPECT_EQ(formatClockReading(clockReadingHours(polaris.hourAngleHours, true)), "0:07");
    EXPECT_NEAR(polaris.polarDistanceArcmin, 37.2, 0.05);
    EXPECT_NEAR(poleStarPlace(time, {-33.87, 151.21}).polarDistanceArcmin, 69.2, 0.05);
}

TEST(ClockReading, FollowsTheHourAngleEachWayRound)
{
    struct Case {
        double hourAngleHours;
        bool north;
        double clockHours;
        const char* text;
    } cases[] = {
        {0.0, true, 0.0, "0:00"},          {0.0, false, 0.0, "0:00"},
        {23.0 + 46.4 / 60, true, 6.8 / 60, "0:07"},  // a little clockwise of "0"
        {6.0, true, 9.0, "9:00"},          {6.0, false, 3.0, "3:00"},
        {18.0, true, 3.0, "3:00"},         {12.0, true, 6.0, "6:00"},
        {23.99, true, 0.005, "0:00"},      {0.01, true, 11.995, "0:00"},  // 11:59.7 rounds over to 0:00
        {23.99, false, 11.995, "0:00"},    {1.0 + 59.0 / 60, false, 59.5 / 60, "1:00"},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(clockReadingHours(c.hourAngleHours, c.north), c.clockHours, 1e-12) << c.hourAngleHours;
        EXPECT_EQ(formatClockReading(clockReadingHours(c.hourAngleHours, c.north)), c.text) << c.hourAngleHours;
    }
}

TEST(UtcTime, ReadsOnlyRealMomentsInTheOneForm)
{
    struct Case {
        const char* text;
        bool valid;
        double unixSeconds;
    } cases[] = {
        {"1972-01-01T00:00:00Z", true, 63072000.0},  // `date -u -d 1972-01-01 +%s`
        {"2026-12-15T21:00:00Z", true, 1797368400.0},
        {"2024-02-29T23:59:59Z", true, 1709251199.0},
        {"2199-12-31T23:59:59Z", true, 7258118399.0},
        {"2023-02-29T00:00:00Z", false, 0},  // no such day
        {"2026-13-01T00:00:00Z", false, 0}, {"2026-00-10T00:00:00Z", false, 0},
        {"2026-04-31T00:00:00Z", false, 0}, {"2026-12-15T24:00:00Z", false, 0},
        {"2026-12-15T21:60:00Z", false, 0}, {"2016-12-31T23:59:60Z", false, 0},
        {"1971-12-31T23:59:59Z", false, 0}, {"2200-01-01T00:00:00Z", false, 0},
        {"2026-12-15 21:00:00Z", false, 0}, {"2026-12-15T21:00:00", false, 0},
        {"2026-12-15T21:00:00+01:00", false, 0}, {"2026-12-1T21:00:00Z", false, 0},
        {"+026-12-15T21:00:00Z", false, 0}, {"2026-12-15T21:00:0aZ", false, 0}, {"", false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<UtcTime> time = parseUtc(c.text);
        ASSERT_EQ(time.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(time->unixSeconds, c.unixSeconds) << c.text;
            EXPECT_EQ(formatUtc(*time), c.text);
        }
    }
}

}  // namespace
}  // namespace kelvane::astro
