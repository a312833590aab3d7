// How the air lifts the simulated sky, against numbers that do not come from Kelvane's code: the
// lifts are astropy's (tools/refraction-reference.py: its AltAz and HADec frames at 1010 hPa,
// 10 C, humidity 0.5, 0.55 micrometres), checked in turn against the textbook formula of
// Saemundsson; the stars' turning centre is fitted here from rendered centroids.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sky.h"
#include "sky_picture_measures.h"
#include "sky_refraction.h"

namespace kelvane {
namespace {

struct Reference {
    double latitudeDegrees;
    double poleLiftArcsec;
    double starMoveArcsec;  // a star 3 degrees from the pole at hour angle 3 h
};

// Printed by tools/refraction-reference.py.
constexpr Reference ASTROPY[] = {
    {+20, 157.691, 141.595}, {-20, 157.691, 141.595}, {+45, 57.922, 53.872},
    {-45, 57.922, 53.872},   {+65, 27.039, 24.580},   {-65, 27.039, 24.580},
};

// Saemundsson (1986), refraction in arcminutes at apparent altitude h degrees; at 1010 hPa and
// 10 C it needs no correction for pressure or temperature.
double saemundssonArcsec(double altitudeDegrees)
{
    return 60 * 1.02 / std::tan((altitudeDegrees + 10.3 / (altitudeDegrees + 5.11)) * DEGREES);
}

// The angle between the directions of two points of a gnomonic picture about the pole.
double arcsecBetween(SkyPoint a, SkyPoint b, double pixelsPerRadian)
{
    double ax = a.x / pixelsPerRadian, ay = a.y / pixelsPerRadian, bx = b.x / pixelsPerRadian, by = b.y / pixelsPerRadian;
    double dot = 1 + ax * bx + ay * by;
    double cross = std::sqrt(std::pow(ax - bx, 2) + std::pow(ay - by, 2) + std::pow(ax * by - ay * bx, 2));
    return std::atan2(cross, dot) * ARCSEC_PER_RADIAN;
}

TEST(SkyRefraction, ThePoleIsLiftedTowardsTheZenithAsAstropyHasIt)
{
    const double scale = 30, zenith = 30;
    for (const Reference& reference : ASTROPY) {
        const std::string keys = "refraction=1 pole=400,300 scale=30 zenith=30 site=" +
                                 std::to_string(reference.latitudeDegrees) + ",0" + NIGHT;
        SkyRenderer sky = skyWith(keys);
        SkyTruth truth = sky.geometry().truth(0);
        double dx = truth.refractedPole.x - truth.pole.x, dy = truth.refractedPole.y - truth.pole.y;
        double liftArcsec = std::hypot(dx, dy) * scale;
        EXPECT_NEAR(liftArcsec, reference.poleLiftArcsec, 1.0) << keys;
        double saemundsson = saemundssonArcsec(std::abs(reference.latitudeDegrees));
        EXPECT_NEAR(liftArcsec / saemundsson, 1, 0.06) << keys;
        EXPECT_NEAR(std::atan2(dx, -dy) / DEGREES, zenith, 0.01) << keys << ": towards the zenith";
        EXPECT_EQ(truth.pole.x, 400) << "the true pole stays where the key puts it";
        EXPECT_EQ(truth.pole.y, 300);
    }
}

TEST(SkyRefraction, AStarThreeDegreesFromThePoleMovesAsAstropyHasIt)
{
    const double pixelsPerRadian = ARCSEC_PER_RADIAN / 30;
    const double radius = std::tan(3 * DEGREES) * pixelsPerRadian;
    for (const Reference& reference : ASTROPY) {
        PictureRefraction air(1010, 10, std::abs(reference.latitudeDegrees) * DEGREES, 0, pixelsPerRadian);
        // Hour angle 3 h is 45 degrees from the zenith side of the pole, to one side or the other.
        for (double side : {-1.0, 1.0}) {
            SkyPoint star{side * radius * std::sin(45 * DEGREES), -radius * std::cos(45 * DEGREES)};
            SkyPoint seen = air.refract(star);
            EXPECT_NEAR(arcsecBetween(star, seen, pixelsPerRadian), reference.starMoveArcsec, 1.0)
                << "latitude " << reference.latitudeDegrees;
        }
    }
    PictureRefraction none(0, 10, 45 * DEGREES, 0, pixelsPerRadian);
    SkyPoint star{radius * 0.6, -radius * 0.8};
    EXPECT_NEAR(arcsecBetween(star, none.refract(star), pixelsPerRadian), 0, 1e-6) << "no air, no lift";
}

// The centre of the circle through points, by least squares on x^2 + y^2 + D x + E y + F = 0.
SkyPoint fittedCentre(const std::vector<SkyPoint>& points)
{
    double sums[3][4] = {};  // the normal equations, augmented
    for (SkyPoint p : points) {
        double row[3] = {p.x, p.y, 1}, rhs = -(p.x * p.x + p.y * p.y);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                sums[i][j] += row[i] * row[j];
            sums[i][3] += row[i] * rhs;
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k) {
            double factor = sums[k][i] / sums[i][i];
            for (int j = i; j < 4; ++j)
                sums[k][j] -= factor * sums[i][j];
        }
    double solution[3];
    for (int i = 2; i >= 0; --i) {
        double value = sums[i][3];
        for (int j = i + 1; j < 3; ++j)
            value -= sums[i][j] * solution[j];
        solution[i] = value / sums[i][i];
    }
    return {-solution[0] / 2, -solution[1] / 2};
}

TEST(SkyRefraction, RenderedStarsTurnAboutTheRefractedPole)
{
    // A whole turn in twelve frames, the sky standing still in between: every star traces its
    // circle, squeezed a little towards the horizon, about the refracted pole.
    for (const char* site : {"site=30,0 zenith=0", "site=-45,20 zenith=-70 mirror=1"}) {
        SkyRenderer sky = skyWith(std::string("refraction=1 pole=400,300 scale=30 ") + site + NIGHT);
        const int64_t framesPerTwelfth = 30 * 30;  // 30 degrees at a degree a second
        const auto& stars = sky.geometry().stars();
        std::vector<std::vector<SkyPoint>> traces(stars.size());
        std::vector<bool> usable(stars.size(), true);
        for (int step = 0; step < 12; ++step) {
            int64_t frame = step * framesPerTwelfth;
            std::vector<uint32_t> picture = starsOf(sky, frame);
            for (size_t i = 0; i < stars.size(); ++i) {
                if (!usable[i])
                    continue;
                SkyPoint at = sky.geometry().place(stars[i], frame);
                double fromPole = std::hypot(at.x - 400, at.y - 300);
                bool alone = std::none_of(stars.begin(), stars.end(), [&](const SkyStar& other) {
                    SkyPoint there = sky.geometry().place(other, frame);
                    return &other != &stars[i] && std::hypot(there.x - at.x, there.y - at.y) < 24;
                });
                Measured measured = centroidAround(picture, at, 6);
                usable[i] = alone && fromPole > 60 && fromPole < 270 && !measured.saturated && measured.total > 0;
                traces[i].push_back(measured.centre);
            }
        }
        SkyTruth truth = sky.geometry().truth(0);
        ASSERT_GT(std::hypot(truth.refractedPole.x - 400, truth.refractedPole.y - 300), 1.5) << site;
        int fitted = 0;
        for (size_t i = 0; i < stars.size(); ++i) {
            if (!usable[i])
                continue;
            SkyPoint centre = fittedCentre(traces[i]);
            EXPECT_NEAR(centre.x, truth.refractedPole.x, 0.1) << site;
            EXPECT_NEAR(centre.y, truth.refractedPole.y, 0.1) << site;
            ++fitted;
        }
        EXPECT_GE(fitted, 5) << site;
    }
}

}  // namespace
}  // namespace kelvane
