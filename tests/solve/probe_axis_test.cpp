// kelvane-probe --find-axis, and the mount's error from --solve with the axis, on the simulated
// sky: judged by the sky's own truth (--sky-truth).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "probe_run.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// The leading space lets this be appended straight to a camera's keys.
const std::string NIGHT = " refraction=1 seeing=0.5 jpeg=80 fill=20 time=2026-12-15T21:00:00Z";

// The error as the sky's truth gives it: the true pole against the axis, split along the zenith
// and the east a quarter turn from it (clockwise facing north unmirrored, as a user facing the
// pole with the zenith up has east on the right; the other way facing south or in a mirror).
struct TrueError {
    double altitudeArcmin;
    double azimuthArcmin;
};

TrueError trueError(const ProbeRun& truth, bool northern)
{
    const auto& v = truth.values;
    const double zenith = v.at("zenith_deg") * PI / 180;
    // A southern site and a mirror each swap east and west, so the two together cancel: northern
    // unmirrored and southern mirrored both get a quarter turn clockwise from the zenith, the
    // other two a quarter turn back.
    const double east = zenith + ((northern != (v.at("mirror") != 0)) ? PI / 2 : -PI / 2);
    const double dx = v.at("pole_x") - v.at("axis_x"), dy = v.at("pole_y") - v.at("axis_y");
    const double arcminPerPx = v.at("scale_arcsec_per_px") / 60;
    // Angles run clockwise from the picture's top and y grows downwards, so an angle's unit vector
    // is (sin, -cos) and each error is the offset's projection on it. With the zenith at 0, pole
    // 300,350 and axis 470.5,220.25 give dx = -170.5 and dy = 129.75: altitude -129.75 px and
    // azimuth -170.5 px, before scaling to arcminutes.
    return {(dx * std::sin(zenith) - dy * std::cos(zenith)) * arcminPerPx,
            (dx * std::sin(east) - dy * std::cos(east)) * arcminPerPx};
}

TEST(ProbeFindAxis, FindsTheAxisAndSolveGivesTheMountsErrorAgainstTheTruth)
{
    struct Case {
        const char* keys;
        // Stated by hand, so it must agree with the sign of the site's latitude in keys.
        bool northern;
    } cases[] = {
        {"speed=1 axis=470.5,220.25 pole=300,350 raturn=4:-45", true},
        {"speed=1 site=-33.9,151.2 mirror=1 zenith=200 axis=330,390 pole=420,250 raturn=4:90", false},
    };
    for (const Case& c : cases) {
        const std::string sky = std::string("sky ") + c.keys + NIGHT;
        const ProbeRun truth = runProbe(KELVANE_PROBE, sky, "--sky-truth");
        ASSERT_EQ(truth.exitCode, 0) << truth.output;
        const ProbeRun found = runProbe(KELVANE_PROBE, sky, "--find-axis --seconds 40");
        ASSERT_EQ(found.exitCode, 0) << found.output;
        EXPECT_NEAR(found.values.at("axis_x"), truth.values.at("axis_x"), 0.5) << found.output;
        EXPECT_NEAR(found.values.at("axis_y"), truth.values.at("axis_y"), 0.5) << found.output;
        EXPECT_GT(found.values.at("sigma_px"), 0);
        EXPECT_LT(found.values.at("sigma_px"), 0.5);
        ASSERT_TRUE(found.values.count("turn_deg")) << found.output;

        char axis[64];
        // The measured axis goes in, not the true one, so the tolerances below must absorb the
        // error of both steps; rounding to three decimals adds at most 0.0005 px.
        std::snprintf(axis, sizeof axis, "--axis %.3f,%.3f", found.values.at("axis_x"), found.values.at("axis_y"));
        const ProbeRun solved = runProbe(KELVANE_PROBE, sky, std::string("--solve --frames 4 ") + axis);
        ASSERT_EQ(solved.exitCode, 0) << solved.output;
        const TrueError error = trueError(truth, c.northern);
        EXPECT_NEAR(solved.values.at("alt_error_arcmin"), error.altitudeArcmin, 0.3) << solved.output;
        EXPECT_NEAR(solved.values.at("az_error_arcmin"), error.azimuthArcmin, 0.3) << solved.output;
    }
}

// The pole from the sky's turning, the directions and the air's lift from a solve.
TEST(ProbeFindAxis, FindPoleGivesTheMountsErrorWithTheAxis)
{
    const std::string sky = "sky axis=470.5,220.25 pole=300,350" + NIGHT;
    const ProbeRun truth = runProbe(KELVANE_PROBE, sky, "--sky-truth");
    // The axis repeats the sky's own axis key exactly, so no error of a measured axis enters the
    // comparison.
    const ProbeRun found = runProbe(KELVANE_PROBE, sky, "--find-pole --seconds 8 --axis 470.5,220.25");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    const TrueError error = trueError(truth, true);
    EXPECT_NEAR(found.values.at("alt_error_arcmin"), error.altitudeArcmin, 0.5) << found.output;
    EXPECT_NEAR(found.values.at("az_error_arcmin"), error.azimuthArcmin, 0.5) << found.output;
    // The lift is a length, so neither the zenith's direction nor a mirror changes it. At 40
    // arcsec per px, poles 3 px apart would give 2 arcmin.
    EXPECT_NEAR(found.values.at("refraction_arcmin"),
                std::hypot(truth.values.at("refracted_pole_x") - truth.values.at("pole_x"),
                           truth.values.at("refracted_pole_y") - truth.values.at("pole_y")) *
                    truth.values.at("scale_arcsec_per_px") / 60,
                0.05);
}

TEST(ProbeFindAxis, TheTurnAsTheSkyWasToldIt)
{
    const ProbeRun found = runProbe(KELVANE_PROBE, "sky speed=1 axis=400,300 raturn=3:60" + NIGHT, "--find-axis");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_NEAR(found.values.at("turn_deg"), 60, 0.2);
}

TEST(ProbeFindAxis, SaysWhyThereIsNoAxis)
{
    struct Case {
        const char* camera;
        const char* arguments;
        // 2 for arguments that cannot be used, 1 for a run that starts but ends without an axis.
        int exitCode;
        const char* says;
    } cases[] = {
        {"sky speed=1", "--find-axis --seconds 0", 2, "--seconds takes a number of seconds above 0"},
        {"sky speed=1", "--find-axis --site 52", 2, "'52' is not a site LAT,LON"},
        {"sky speed=1 raturn=3:12", "--find-axis --seconds 20", 1, "no axis: the turn of 12\u00b0 is too small"},
        {"sky speed=1", "--find-axis --seconds 4", 1, "no axis: the mount was not turned within 4 s"},
        {"sky speed=1", "--solve --axis 400", 2, "'400' is not an axis X,Y in pixels"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = runProbe(KELVANE_PROBE, c.camera + NIGHT, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

// Without --axis the one in Axis.cfg of the working folder is used; without either, --solve says
// nothing of the mount.
TEST(ProbeFindAxis, SolveTakesTheAxisFromAxisCfg)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "kelvane-probe-axis";
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    // A file left by an interrupted run would give the first probe an axis it must not have.
    fs::remove("Axis.cfg");
    const std::string sky = "sky speed=1 pole=300,350" + NIGHT;
    const ProbeRun without = runProbe(KELVANE_PROBE, sky, "--solve --frames 2");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the probe reads it.
    std::ofstream("Axis.cfg") << "470.5\n220.25\n0.1\n2026-12-15T20:00:00Z\n";
    const ProbeRun with = runProbe(KELVANE_PROBE, sky, "--solve --frames 2");
    // The working folder is restored before the checks, because a failed ASSERT returns at once
    // and would leave later tests running in this folder.
    fs::current_path(previous);
    fs::remove_all(folder);
    ASSERT_EQ(without.exitCode, 0) << without.output;
    EXPECT_EQ(without.values.count("alt_error_arcmin"), 0u) << without.output;
    ASSERT_EQ(with.exitCode, 0) << with.output;
    EXPECT_EQ(with.values.at("axis_x"), 470.5);
    EXPECT_EQ(with.values.at("axis_y"), 220.25);
    // The sky has no axis key, so these words rest on the file's axis alone: the pole at 300,350
    // lies 129.75 px below it and 170.5 px to its left, hence lower and west.
    EXPECT_NE(with.output.find("Altitude: lower"), std::string::npos) << with.output;
    EXPECT_NE(with.output.find("Azimuth: 8"), std::string::npos) << with.output;
    EXPECT_NE(with.output.find("west"), std::string::npos) << with.output;
}

}  // namespace
