// The simulated sky's truth against a second implementation: the pole star's polar distance and
// hour angle as astropy 5.2.1 (Debian's python3-astropy: its ICRS -> TETE frames and apparent
// sidereal time, UT1 = UTC) gives them, printed by tools/pole-star-reference.py.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "sky_config.h"
#include "pole_star.h"
#include "sky_geometry.h"

namespace kelvane {
namespace {

struct AstropyCase {
    const char* star;
    double latitude, longitude;
    const char* utc;
    double distanceArcmin;
    double hourAngleHours;
} const ASTROPY[] = {
    {"polaris", 52.1, 4.3, "2026-12-15T21:00:00Z", 37.1536, 23.7732888},
    {"polaris", 52.0, 0.0, "2026-03-20T03:30:00Z", 37.2924, 12.2701162},
    {"polaris", 35.7, -139.7, "2031-07-01T12:00:00Z", 36.7398, 18.0742334},
    {"polaris", 64.1, -21.9, "2020-01-01T00:00:00Z", 38.9336, 2.2488969},
    {"sigma_oct", -33.9, 18.4, "2026-12-15T21:00:00Z", 69.1929, 6.3593497},
    {"sigma_oct", -45.0, 170.5, "2028-06-30T10:15:00Z", 70.2011, 18.6743245},
};

constexpr double ONE_ARCSEC_IN_ARCMIN = 1.0 / 60;
constexpr double ONE_SECOND_IN_HOURS = 1.0 / 3600;

SkyTruth truthOf(const std::string& keys, int64_t frame = 0)
{
    SkyConfigReading reading = readSkyConfig("sky " + keys);
    EXPECT_TRUE(reading.config) << reading.reason;
    SkyGeometry geometry(800, 600, *reading.config, 0);
    return geometry.truth(frame);
}

double hoursApart(double a, double b)
{
    return std::abs(std::remainder(a - b, 24.0));
}

TEST(SkyTruth, PoleStarAgreesWithAstropyWithinAnArcsecondAndASecond)
{
    for (const AstropyCase& c : ASTROPY) {
        std::string keys = "site=" + std::to_string(c.latitude) + "," + std::to_string(c.longitude) + " time=" + c.utc;
        SkyTruth truth = truthOf(keys);
        EXPECT_NEAR(truth.poleStarDistanceArcmin, c.distanceArcmin, ONE_ARCSEC_IN_ARCMIN) << c.star << " " << c.utc;
        EXPECT_LT(hoursApart(truth.poleStarHourAngleHours, c.hourAngleHours), ONE_SECOND_IN_HOURS)
            << c.star << " " << c.utc << ": " << truth.poleStarHourAngleHours << " h";
    }
}

// The pole star the simulated sky shows is where Kelvane Main's target puts it: the sky's catalogue
// and star places against the pole-star module's own (which adds parallax and radial velocity).
TEST(SkyTruth, PoleStarIsWhereThePoleStarModulePutsIt)
{
    for (const AstropyCase& c : ASTROPY) {
        std::string keys = "site=" + std::to_string(c.latitude) + "," + std::to_string(c.longitude) + " time=" + c.utc;
        SkyTruth truth = truthOf(keys);
        astro::PoleStarPlace place = astro::poleStarPlace({truth.utcUnixSeconds}, {c.latitude, c.longitude});
        EXPECT_NEAR(truth.poleStarDistanceArcmin, place.polarDistanceArcmin, 0.01 / 60) << c.star << " " << c.utc;
        EXPECT_LT(hoursApart(truth.poleStarHourAngleHours, place.hourAngleHours), 0.05 / 3600) << c.star << " " << c.utc;
    }
}

// Frame n is n/30 s of the camera's time and n/30 s times speed of the sky's.
TEST(SkyTruth, LaterFramesAreLaterSkyTimes)
{
    SkyTruth start = truthOf("speed=120 time=2026-12-15T21:00:00Z");
    SkyTruth later = truthOf("speed=120 time=2026-12-15T21:00:00Z", 900);
    EXPECT_NEAR(later.utcUnixSeconds - start.utcUnixSeconds, 30 * 120, 1e-6);
    // 360 degrees per sidereal day of 86164.0905 s; the northern sky's turn is negative.
    EXPECT_NEAR(later.turnDegrees, -3600 * 360 / 86164.0905, 1e-9);
    EXPECT_LT(hoursApart(later.poleStarHourAngleHours - start.poleStarHourAngleHours, 3600 * 24 / 86164.0905),
              1e-9);
    EXPECT_EQ(later.poleStarDistanceArcmin, start.poleStarDistanceArcmin);
}

}  // namespace
}  // namespace kelvane
