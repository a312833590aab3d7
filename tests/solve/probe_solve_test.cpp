// kelvane-probe --solve on the simulated sky, judged by the sky's own truth (--sky-truth).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "probe_run.h"

namespace {

// The sky draws no refraction: the centre its stars turn about is its pole, which the solve calls
// the refracted pole. The true pole lies below it (the zenith is up) by the refraction at the pole.
TEST(ProbeSolve, PrintsThePicturesPlaceScaleAndPolesOfTheSimulatedSky)
{
    const std::string sky = "sky speed=1 pole=431.5,262.25 scale=40 mirror=1 time=2026-12-15T21:00:00Z";
    const ProbeRun truth = runProbe(KELVANE_PROBE, sky, "--sky-truth");
    ASSERT_EQ(truth.exitCode, 0) << truth.output;
    const ProbeRun solved = runProbe(KELVANE_PROBE, sky, "--solve --frames 4");
    ASSERT_EQ(solved.exitCode, 0) << solved.output;
    for (const char* name : {"ra_deg", "dec_deg", "scale_arcsec_per_px", "rotation_deg", "mirror", "pole_x", "pole_y",
                             "refracted_pole_x", "refracted_pole_y", "zenith_deg", "pole_star_x", "pole_star_y",
                             "stars_matched", "residual_px", "solve_ms"})
        ASSERT_TRUE(solved.values.count(name)) << name << " in " << solved.output;
    const auto& found = solved.values;
    EXPECT_NEAR(found.at("refracted_pole_x"), truth.values.at("pole_x"), 0.2) << solved.output;
    EXPECT_NEAR(found.at("refracted_pole_y"), truth.values.at("pole_y"), 0.2) << solved.output;
    EXPECT_NEAR(found.at("pole_star_x"), truth.values.at("pole_star_x"), 0.3) << solved.output;
    EXPECT_NEAR(found.at("pole_star_y"), truth.values.at("pole_star_y"), 0.3) << solved.output;
    EXPECT_NEAR(found.at("scale_arcsec_per_px"), 40, 0.2);
    EXPECT_EQ(found.at("mirror"), 1);
    EXPECT_NEAR(found.at("pole_x"), found.at("refracted_pole_x"), 0.05);
    EXPECT_GT(found.at("pole_y") - found.at("refracted_pole_y"), 1.0);
    EXPECT_LT(std::min(found.at("zenith_deg"), 360 - found.at("zenith_deg")), 0.5);
}

// At the sensor's highest noise, with no star fainter than 6.9 drawn, single frames of the simulated
// sky hold only a handful of stars; the probe then solves on a sum of frames, says so on standard error, and keeps its keys.
TEST(ProbeSolve, AFaintSkyIsSolvedOnASumOfFramesAndSaysSo)
{
    struct Case {
        const char* sky;
        bool faint;
        double reachPx;  // the faint sky's solve has a dozen stars to go on, the clear one scores
    } cases[] = {
        {"sky speed=1 pole=431.5,262.25 noise=20 limit=6.9 time=2026-12-15T21:00:00Z", true, 0.5},
        {"sky speed=1 pole=431.5,262.25 time=2026-12-15T21:00:00Z", false, 0.3},
    };
    for (const Case& c : cases) {
        const ProbeRun truth = runProbe(KELVANE_PROBE, c.sky, "--sky-truth");
        ASSERT_EQ(truth.exitCode, 0) << truth.output;
        const ProbeRun solved = runProbe(KELVANE_PROBE, c.sky, "--solve");
        ASSERT_EQ(solved.exitCode, 0) << c.sky << ": " << solved.output;
        EXPECT_EQ(solved.output.find("Faint sky: summing 8 frames\n") != std::string::npos, c.faint)
            << c.sky << ": " << solved.output;
        EXPECT_NEAR(solved.values.at("refracted_pole_x"), truth.values.at("pole_x"), c.reachPx) << solved.output;
        EXPECT_NEAR(solved.values.at("refracted_pole_y"), truth.values.at("pole_y"), c.reachPx) << solved.output;
    }
}

TEST(ProbeSolve, RefusesBadWordsAndSaysWhyThereIsNoSolve)
{
    struct Case {
        const char* camera;
        const char* arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"sky speed=1", "--solve --frames 0", 2, "'0' is not a number of frames"},
        {"sky speed=1", "--solve --site 95,0", 2, "'95,0' is not a site"},
        {"videotestsrc pattern=black", "--solve", 1, "no solve: the site is needed"},
        {"videotestsrc pattern=black", "--solve --site 52,4", 1, "no solve: 0 stars are too few"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = runProbe(KELVANE_PROBE, c.camera, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
