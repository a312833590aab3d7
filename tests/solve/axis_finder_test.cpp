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

}  // namespace
}  // namespace kelvane::astro
