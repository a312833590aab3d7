// The mount's axis from a turn in right ascension, and its error in altitude and azimuth, on rendered
// nights of the simulated sky: judged by the sky's own truth (where its axis is, where its true pole
// is, which way its zenith lies and its scale), never by the finder's own arithmetic.
#include "axis_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "angles.h"
#include "mount_error.h"
#include "plate_solver.h"
#include "sky.h"
#include "star_detector.h"

namespace kelvane::astro {
namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr const char* NIGHT = " refraction=1 seeing=0.5 jpeg=80 fill=20 time=2026-12-15T21:00:00Z";
// A worker that keeps up with half the frames.
constexpr int FRAME_STEP = 2;
constexpr int MOST_FRAMES = 30 * 20;

struct NightRun {
    SkyConfig config;
    AxisFinder finder;
    SkyTruth truthBefore;
    SkyTruth truthAfter;
    std::optional<PlateSolution> solvedAfter;
    std::string failure;
};

PlateSolver& solver()
{
    static PlateSolver shared;
    return shared;
}

std::optional<PlateSolution> solveFrame(const SkyRenderer& sky, const SkyConfig& config, int64_t frame,
                                        std::vector<uint32_t>& picture, StarDetector& detector)
{
    sky.render(frame, picture.data());
    const auto stars = detector.detect(picture.data());
    solver().forgetHint();
    const PlateSolveResult result =
        solver().solve(stars, WIDTH, HEIGHT, UtcTime{sky.geometry().truth(frame).utcUnixSeconds},
                       Site{config.latitudeDegrees, config.longitudeDegrees});
    return result.solution;
}

// The night as the programs see it: the sky solved once for the centre of its own turn, then the
// stars of every other frame to the finder until it answers.
NightRun runNight(const std::string& keys)
{
    NightRun run;
    const SkyConfigReading reading = readSkyConfig("sky " + keys + NIGHT);
    if (!reading.config) {
        run.failure = reading.reason;
        return run;
    }
    run.config = *reading.config;
    const SkyRenderer sky(WIDTH, HEIGHT, run.config, 0);
    std::vector<uint32_t> picture(size_t(WIDTH) * HEIGHT);
    StarDetector detector(WIDTH, HEIGHT);
    const std::optional<PlateSolution> first = solveFrame(sky, run.config, 0, picture, detector);
    if (!first) {
        run.failure = "the first frame was not solved";
        return run;
    }
    const SkyTurn skyTurn = siderealTurn(first->refractedPole, run.config.latitudeDegrees >= 0, first->mirrored);
    run.truthBefore = sky.geometry().truth(0);
    run.finder.start();
    int64_t frame = 0;
    for (; frame < MOST_FRAMES; frame += FRAME_STEP) {
        sky.render(frame, picture.data());
        run.finder.addFrame(detector.detect(picture.data()), sky.geometry().frameSeconds(frame), skyTurn);
        if (run.finder.step() == AxisStep::Measured || run.finder.step() == AxisStep::Failed)
            break;
    }
    run.truthAfter = sky.geometry().truth(frame);
    run.solvedAfter = solveFrame(sky, run.config, frame, picture, detector);
    return run;
}

// East from the truth's zenith: facing the northern pole with the zenith up, east is on the right
// (a quarter turn clockwise); facing the southern pole it is on the left; a mirror swaps them.
struct TrueError {
    double altitudeArcmin;
    double azimuthArcmin;
};

TrueError trueError(const SkyTruth& truth, bool northern)
{
    const double zenith = truth.zenithDegrees / DEGREES_PER_RADIAN;
    const double quarter = (northern != truth.mirror) ? PI / 2 : -PI / 2;
    const double dx = truth.pole.x - truth.axis.x, dy = truth.pole.y - truth.axis.y;
    const double arcminPerPx = truth.scaleArcsecPerPixel / 60;
    return {(dx * std::sin(zenith) - dy * std::cos(zenith)) * arcminPerPx,
            (dx * std::sin(zenith + quarter) - dy * std::cos(zenith + quarter)) * arcminPerPx};
}

// Twenty nights as users have them: the axis anywhere within 200 px of the middle, turns either way
// from 30° to 90°, both hemispheres, mirrored pictures, zenith anywhere.
std::vector<std::string> nights()
{
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0, 1);
    const char* turns[] = {"30", "60", "90", "-45"};
    const char* sites[] = {"52,0", "-33.9,151.2", "40,-75", "-60,-70"};
    std::vector<std::string> keys;
    for (int night = 0; night < 20; ++night) {
        const double distance = 200 * std::sqrt(unit(random)), direction = 2 * PI * unit(random);
        const double poleDistance = 60 + 200 * unit(random), poleDirection = 2 * PI * unit(random);
        char text[256];
        std::snprintf(text, sizeof text,
                      "speed=1 site=%s mirror=%d zenith=%.0f axis=%.2f,%.2f pole=%.2f,%.2f raturn=4:%s",
                      sites[night % 4], (night / 4) % 2, 360 * unit(random), 400 + distance * std::cos(direction),
                      300 + distance * std::sin(direction), 400 + poleDistance * std::cos(poleDirection),
                      300 + poleDistance * std::sin(poleDirection), turns[(night / 2) % 4]);
        keys.push_back(text);
    }
    return keys;
}

TEST(AxisFinder, FindsTheAxisAndTheMountsErrorOnRealNights)
{
    ASSERT_EQ(solver().indexError(), "");
    int axesWithinHalfPixel = 0, errorsWithin = 0;
    for (const std::string& keys : nights()) {
        const NightRun run = runNight(keys);
        ASSERT_EQ(run.failure, "") << keys;
        const AxisMeasurement& found = run.finder.measurement();
        ASSERT_EQ(run.finder.step(), AxisStep::Measured) << keys << ": " << run.finder.instruction();
        const double missPx = std::hypot(found.axis.xPx - run.truthBefore.axis.x, found.axis.yPx - run.truthBefore.axis.y);
        axesWithinHalfPixel += missPx <= 0.5;
        // The mount's turn as the sky was told it.
        EXPECT_NEAR(found.mountTurnDegrees, run.config.raTurns.at(0).degrees, 0.2) << keys;
        EXPECT_GT(found.sigmaPx, 0) << keys;
        EXPECT_LT(missPx, 4 * found.sigmaPx + 0.1) << keys << ": sigma " << found.sigmaPx;

        ASSERT_TRUE(run.solvedAfter) << keys;
        const PlateSolution& solved = *run.solvedAfter;
        const MountError error = mountError({solved.truePole, solved.refractedPole, found.axis, solved.scaleArcsecPerPx,
                                             solved.zenithDegrees, solved.eastDegrees, found.sigmaPx, 0});
        const TrueError truth = trueError(run.truthAfter, run.config.latitudeDegrees >= 0);
        const bool within = std::abs(error.altitudeArcmin - truth.altitudeArcmin) <= 0.3 &&
                            std::abs(error.azimuthArcmin - truth.azimuthArcmin) <= 0.3;
        errorsWithin += within;
        std::printf("%s\n  axis miss %.3f px (sigma %.3f), turn %.2f, alt %.2f' (true %.2f'), az %.2f' (true %.2f')\n",
                    keys.c_str(), missPx, found.sigmaPx, found.mountTurnDegrees, error.altitudeArcmin,
                    truth.altitudeArcmin, error.azimuthArcmin, truth.azimuthArcmin);
    }
    EXPECT_GE(axesWithinHalfPixel, 19);
    EXPECT_GE(errorsWithin, 19);
}

// The demonstration sky turns a degree a second about its pole: over the seconds of the user's turn
// it turns several degrees, which the finder must take away about the right centre.
TEST(AxisFinder, AllowsForTheSkysOwnTurnInTheMeantime)
{
    const NightRun run = runNight("axis=330,360 pole=520,230 raturn=4:60");
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.finder.step(), AxisStep::Measured) << run.finder.instruction();
    const AxisMeasurement& found = run.finder.measurement();
    EXPECT_NEAR(found.axis.xPx, 330, 0.5);
    EXPECT_NEAR(found.axis.yPx, 360, 0.5);
    EXPECT_NEAR(found.mountTurnDegrees, 60, 0.2);
}

TEST(AxisFinder, SaysWhyATurnGivesNoAxis)
{
    struct Case {
        const char* keys;
        const char* says;
    } cases[] = {
        {"speed=1 raturn=4:10", "the turn of 10\u00b0 is too small: turn the mount by 30\u00b0 or more"},
        {"speed=1 raturn=4:-12", "the turn of 12\u00b0 is too small"},
        {"speed=1 shift=4:40,25", "the picture slid by 47 px instead of turning"},
    };
    for (const Case& c : cases) {
        const NightRun run = runNight(c.keys);
        ASSERT_EQ(run.failure, "") << c.keys;
        EXPECT_EQ(run.finder.step(), AxisStep::Failed) << c.keys << ": " << run.finder.instruction();
        EXPECT_NE(run.finder.instruction().find(c.says), std::string::npos) << c.keys << ": " << run.finder.instruction();
    }
}

// Stars after the turn that are not those before it (the camera knocked askew, another part of the
// sky): no axis, and the reason.
TEST(AxisFinder, StarsThatDoNotMatchAcrossTheTurnAreLost)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, WIDTH), y(0, HEIGHT);
    StillStars before, after;
    for (int star = 0; star < 60; ++star) {
        before.places.push_back({x(random), y(random)});
        after.places.push_back({x(random), y(random)});
    }
    after.timeSeconds = 10;
    const AxisMeasurement found = measureAxis(before, after, siderealTurn({400, 300}, true, false));
    EXPECT_FALSE(found.found);
    EXPECT_EQ(found.reason.rfind("stars lost", 0), 0u) << found.reason;

    before.places.resize(5);
    EXPECT_EQ(measureAxis(before, after, siderealTurn({400, 300}, true, false)).reason,
              "stars lost: 5 before the turn and 60 after it are too few");
}

// The words in all four quadrants, for both poles and a mirror: facing the northern pole with the
// zenith up, east is on the right of an unmirrored picture; facing the southern one, on the left.
TEST(MountError, TellsWhichWayToMoveInEachQuadrant)
{
    struct Case {
        bool northern;
        bool mirrored;
        double zenithDegrees;
        PointPx poleFromAxisPx;
        const char* altitude;
        const char* azimuth;
    } cases[] = {
        {true, false, 0, {20, -40}, "Altitude: raise 20.0\u2032", "Azimuth: 10.0\u2032 east"},
        {true, false, 0, {-20, -40}, "Altitude: raise 20.0\u2032", "Azimuth: 10.0\u2032 west"},
        {true, false, 0, {-20, 40}, "Altitude: lower 20.0\u2032", "Azimuth: 10.0\u2032 west"},
        {true, false, 0, {20, 40}, "Altitude: lower 20.0\u2032", "Azimuth: 10.0\u2032 east"},
        {false, false, 0, {20, -40}, "Altitude: raise 20.0\u2032", "Azimuth: 10.0\u2032 west"},
        {true, true, 0, {20, -40}, "Altitude: raise 20.0\u2032", "Azimuth: 10.0\u2032 west"},
        {false, true, 0, {20, -40}, "Altitude: raise 20.0\u2032", "Azimuth: 10.0\u2032 east"},
        // The zenith to the right of the picture: up the sky is +x, and east (north) is down.
        {true, false, 90, {40, 20}, "Altitude: raise 20.0\u2032", "Azimuth: 10.0\u2032 east"},
        {true, false, 90, {-40, -20}, "Altitude: lower 20.0\u2032", "Azimuth: 10.0\u2032 west"},
    };
    for (const Case& c : cases) {
        const PointPx axis{400, 300};
        MountPlaces places;
        places.axis = axis;
        places.truePole = {axis.xPx + c.poleFromAxisPx.xPx, axis.yPx + c.poleFromAxisPx.yPx};
        places.refractedPole = {places.truePole.xPx, places.truePole.yPx - 2};
        places.scaleArcsecPerPx = 30;
        places.zenithDegrees = c.zenithDegrees;
        places.eastDegrees = eastDegreesFromZenith(c.zenithDegrees, c.northern, c.mirrored);
        const MountError error = mountError(places);
        MountErrorLines lines;
        describeMountError(error, lines);
        EXPECT_STREQ(lines.altitude, c.altitude) << c.northern << c.mirrored << c.zenithDegrees;
        EXPECT_STREQ(lines.azimuth, c.azimuth) << c.northern << c.mirrored << c.zenithDegrees;
        EXPECT_NEAR(error.totalArcmin, std::hypot(20.0, 10.0), 1e-9);
        EXPECT_STREQ(lines.refraction, "Refraction: 1.0\u2032");
    }
}

// Without a solve the air's lift comes from the site's latitude alone: it must agree with the lift the
// simulated sky draws through the whole chain from catalogue to observed places.
TEST(MountError, ThePolesLiftFromTheLatitudeAgreesWithTheSkysAir)
{
    for (const char* site : {"15,0", "35,-100", "52,0", "65,20", "-33.9,151.2", "-60,-70"}) {
        const SkyConfigReading reading =
            readSkyConfig(std::string("sky speed=1 refraction=1 site=") + site + " time=2026-12-15T21:00:00Z");
        ASSERT_TRUE(reading.config) << reading.reason;
        const SkyGeometry geometry(WIDTH, HEIGHT, *reading.config, 0);
        const SkyTruth truth = geometry.truth(0);
        const double liftArcmin = std::hypot(truth.refractedPole.x - truth.pole.x, truth.refractedPole.y - truth.pole.y) *
                                  truth.scaleArcsecPerPixel / 60;
        EXPECT_NEAR(poleRefractionArcmin(reading.config->latitudeDegrees), liftArcmin, 0.01 * liftArcmin + 0.005)
            << site;
    }
}

// Within a minute of arc, or within what the measurement can tell.
TEST(MountError, AlignedWithinAnArcminuteOrItsUncertainty)
{
    struct Case {
        double poleFromAxisPx;
        double axisSigmaPx;
        const char* total;
    } cases[] = {
        {1.2, 0.4, "Aligned: 0.6\u2032 \u00b1 0.2\u2032"},
        {2.0, 0.1, "Aligned: 1.0\u2032 \u00b1 0.1\u2032"},
        {2.2, 0.1, "Total: 1.1\u2032 \u00b1 0.1\u2032"},
        {3.0, 7.0, "Aligned: 1.5\u2032 \u00b1 3.5\u2032"},
        {30.0, 1.0, "Total: 15.0\u2032 \u00b1 0.5\u2032"},
    };
    for (const Case& c : cases) {
        MountPlaces places;
        places.axis = {400, 300};
        places.truePole = {400, 300 - c.poleFromAxisPx};
        places.refractedPole = places.truePole;
        places.scaleArcsecPerPx = 30;
        places.axisSigmaPx = c.axisSigmaPx;
        MountErrorLines lines;
        describeMountError(mountError(places), lines);
        EXPECT_STREQ(lines.total, c.total);
    }
}

}  // namespace
}  // namespace kelvane::astro
