// The simulated sky measured on its own pictures: where star images' centroids fall, how fast and
// which way they turn, how a knob shift moves them and where the pole star stands. Expectations
// come from the keys and first principles (360 degrees per sidereal day of 86164.0905 s; the
// conventions of DESIGN.md), never from the renderer's own formulas.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"
#include "sky_picture_measures.h"

namespace kelvane {
namespace {

TEST(SkyPicture, StarCentroidsLieWithinTwoHundredthsOfAPixelOfTheirPlaces)
{
    SkyRenderer sky = skyWith(std::string("pole=400.37,300.81 scale=15 speed=40") + NIGHT);
    const auto& stars = sky.geometry().stars();
    int checked = 0;
    int quarters[4] = {};
    double worst = 0;
    for (int64_t frame : {0, 7, 13, 29, 101}) {
        std::vector<uint32_t> picture = starsOf(sky, frame);
        for (const SkyStar& star : stars) {
            SkyPoint at = sky.geometry().place(star, frame);
            if (at.x < 10 || at.y < 10 || at.x > WIDTH - 10 || at.y > HEIGHT - 10)
                continue;
            bool alone = std::none_of(stars.begin(), stars.end(), [&](const SkyStar& other) {
                SkyPoint there = sky.geometry().place(other, frame);
                // bright stars' glow reaches 15 pixels
                return &other != &star && std::hypot(there.x - at.x, there.y - at.y) < 24;
            });
            Measured measured = centroidAround(picture, at, 6);
            if (!alone || measured.saturated || measured.total == 0)
                continue;
            double error = std::hypot(measured.centre.x - at.x, measured.centre.y - at.y);
            worst = std::max(worst, error);
            EXPECT_LT(error, 0.02) << "star at (" << at.x << ", " << at.y << "), light " << measured.total;
            ++checked;
            ++quarters[int((at.x - std::floor(at.x)) * 4)];
        }
    }
    EXPECT_GE(checked, 40);
    for (int count : quarters)
        EXPECT_GT(count, 3) << "every quarter of a pixel is tried";
    RecordProperty("worst_centroid_error_px", std::to_string(worst));
}

// The turn between two frames, measured on the stars more than 100 pixels from the pole: clockwise
// on the picture positive, as turn_convention.h has it, worked out here from the picture's axes.
double measuredTurnDegrees(const SkyRenderer& sky, SkyPoint pole, int64_t from, int64_t to, int* followed)
{
    auto polar = [&](SkyPoint p) {
        return std::pair{std::hypot(p.x - pole.x, p.y - pole.y), std::atan2(p.y - pole.y, p.x - pole.x)};
    };
    std::vector<SkyPoint> later = spotsOf(starsOf(sky, to), 300);
    std::vector<double> turns;
    for (SkyPoint star : spotsOf(starsOf(sky, from), 300)) {
        auto [radius, angle] = polar(star);
        if (radius < 100)
            continue;
        for (SkyPoint other : later) {
            auto [otherRadius, otherAngle] = polar(other);
            double turn = std::remainder(otherAngle - angle, 2 * std::numbers::pi);
            if (std::abs(otherRadius - radius) < 0.1 && std::abs(turn) < 5 * DEGREES)
                turns.push_back(turn / DEGREES);
        }
    }
    *followed = int(turns.size());
    std::sort(turns.begin(), turns.end());
    return turns.empty() ? 0 : turns[turns.size() / 2];
}

TEST(SkyPicture, TurnsAtTheSiderealRateTimesSpeedInTheHemispheresSense)
{
    struct Case {
        const char* keys;
        double sense;  // +1 clockwise
    } cases[] = {
        {"site=52,0", -1},            // facing north the sky turns counter-clockwise
        {"site=-33.9,18.4", +1},      // facing south, clockwise
        {"site=52,0 mirror=1", +1},   // a mirror reverses either
        {"site=-33.9,18.4 mirror=1", -1},
    };
    const double speed = 60;
    const int64_t frames = 300;  // 10 s of the camera, 600 s of the sky
    const double expected = 360.0 / 86164.0905 * speed * frames / 30;
    for (const Case& c : cases) {
        SkyRenderer sky = skyWith(std::string(c.keys) + " pole=400,300 scale=60 speed=60" + NIGHT);
        int followed = 0;
        double turn = measuredTurnDegrees(sky, {400, 300}, 0, frames, &followed);
        EXPECT_GE(followed, 5) << c.keys;
        EXPECT_NEAR(turn, c.sense * expected, 0.002) << c.keys;
        EXPECT_NEAR(sky.geometry().truth(frames).turnDegrees, c.sense * expected, 1e-9) << c.keys;
    }
}

TEST(SkyPicture, AKnobShiftSlidesTheWholeSkyEvenlyOverOneSecond)
{
    // A still sky, so that only the shifts move it: 40 right and 25 up from 1 s, back 10 and down
    // 5 from 3 s.
    SkyRenderer sky = skyWith(std::string("pole=400,300 speed=0 shift=1:40,-25;3:-10,5") + NIGHT);
    struct Step {
        int64_t frame;
        double dx, dy;
    } steps[] = {{29, 0, 0}, {30, 0, 0}, {45, 20, -12.5}, {60, 40, -25}, {89, 40, -25}, {102, 36, -23}, {200, 30, -20}};
    // Each measured star's image must move by the shift: single, unsaturated images only, since
    // saturated ones change shape as stars twinkle.
    const auto& stars = sky.geometry().stars();
    std::vector<uint32_t> before = starsOf(sky, 0);
    for (const Step& step : steps) {
        std::vector<uint32_t> after = starsOf(sky, step.frame);
        int measured = 0;
        for (const SkyStar& star : stars) {
            SkyPoint at = sky.geometry().place(star, 0);
            SkyPoint expected{at.x + step.dx, at.y + step.dy};
            bool inside = std::min(at.x, expected.x) > 12 && std::min(at.y, expected.y) > 12 &&
                          std::max(at.x, expected.x) < WIDTH - 12 && std::max(at.y, expected.y) < HEIGHT - 12;
            bool alone = std::none_of(stars.begin(), stars.end(), [&](const SkyStar& other) {
                SkyPoint there = sky.geometry().place(other, 0);
                return &other != &star && std::hypot(there.x - at.x, there.y - at.y) < 24;
            });
            Measured first = centroidAround(before, at, 6);
            Measured then = centroidAround(after, expected, 6);
            if (!inside || !alone || first.saturated || then.saturated || first.total == 0)
                continue;
            ++measured;
            EXPECT_NEAR(then.centre.x - first.centre.x, step.dx, 0.03) << "frame " << step.frame;
            EXPECT_NEAR(then.centre.y - first.centre.y, step.dy, 0.03) << "frame " << step.frame;
        }
        EXPECT_GE(measured, 5) << "frame " << step.frame;
        SkyPoint pole = sky.geometry().truth(step.frame).pole;
        EXPECT_NEAR(pole.x, 400 + step.dx, 1e-9);
        EXPECT_NEAR(pole.y, 300 + step.dy, 1e-9);
    }
}

TEST(SkyPicture, ThePoleStarStandsAtItsHourAngleFromTheZenithSide)
{
    // At hour angle 0 the pole star lies from the pole towards the zenith; from there it moves the
    // way the sky turns. Angles clockwise from straight up on the picture; the star's distance from
    // the pole is the gnomonic tan(p) at the scale.
    struct Case {
        const char* keys;
        double sense;  // +1 clockwise
    } cases[] = {
        {"site=52.1,4.3 zenith=0", -1},
        {"site=52.1,4.3 zenith=90", -1},
        {"site=52.1,4.3 zenith=-135 mirror=1", +1},
        {"site=-33.9,18.4 zenith=20", +1},
        {"site=-33.9,18.4 zenith=0 mirror=1", -1},
    };
    for (const Case& c : cases) {
        SkyRenderer sky = skyWith(std::string(c.keys) + " pole=400.5,300.25 scale=20" + NIGHT);
        SkyTruth truth = sky.geometry().truth(0);
        double zenith = readSkyConfig(std::string("sky ") + c.keys).config->zenithDegrees;
        double radius = std::tan(truth.poleStarDistanceArcmin / 60 * DEGREES) * ARCSEC_PER_RADIAN / 20;
        double clockwise = (zenith + c.sense * truth.poleStarHourAngleHours * 15) * DEGREES;
        SkyPoint expected{400.5 + radius * std::sin(clockwise), 300.25 - radius * std::cos(clockwise)};
        Measured seen = centroidAround(starsOf(sky, 0), expected, 6);
        EXPECT_GT(seen.total, 100) << c.keys << ": no star there";
        // Polaris saturates, so its centroid is only good to a tenth of a pixel or so; a wrong sense
        // or origin of the hour angle would miss by tens of pixels.
        EXPECT_LT(std::hypot(seen.centre.x - expected.x, seen.centre.y - expected.y), 0.25)
            << c.keys << ": found (" << seen.centre.x << ", " << seen.centre.y << "), expected (" << expected.x
            << ", " << expected.y << ")";
        EXPECT_NEAR(truth.poleStar.x, expected.x, 1e-6) << c.keys;
        EXPECT_NEAR(truth.poleStar.y, expected.y, 1e-6) << c.keys;
    }
}

TEST(SkyPicture, HotPixelsStayOnTheSensor)
{
    SkyRenderer plain = skyWith(std::string("seed=3 speed=600") + NIGHT);
    SkyRenderer hot = skyWith(std::string("seed=3 speed=600 hot=25") + NIGHT);
    std::vector<uint32_t> a(size_t(WIDTH) * HEIGHT), b(a.size());
    std::vector<size_t> places[2];
    for (int i = 0; i < 2; ++i) {
        int64_t frame = i == 0 ? 0 : 450;
        plain.render(frame, a.data());
        hot.render(frame, b.data());
        for (size_t p = 0; p < a.size(); ++p)
            if (a[p] != b[p])
                places[i].push_back(p);
    }
    EXPECT_GE(places[0].size(), 24u) << "25 drawn; two may fall on one pixel, or on a star as bright";
    EXPECT_LE(places[0].size(), 25u);
    EXPECT_EQ(places[0], places[1]) << "the same pixels while the sky turns";
}

}  // namespace
}  // namespace kelvane
