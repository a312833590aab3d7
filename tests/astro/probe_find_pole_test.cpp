// kelvane-probe --find-pole end to end on the simulated sky, whose truth comes from the sky's own
// placement (--sky-truth), not from the finder.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include "probe_run.h"

namespace {

ProbeRun runProbe(const std::string& camera, const std::string& arguments, const std::string& environment = "")
{
    return ::runProbe(KELVANE_PROBE, camera, arguments, environment);
}

TEST(ProbeFindPole, FindsTheSimulatedSkysPoleWithinItsStatedErrors)
{
    const std::string sky = "sky pole=431.5,262.25 speed=10 hot=8 seed=12";
    ProbeRun truth = runProbe(sky, "--sky-truth");
    ASSERT_EQ(truth.exitCode, 0) << truth.output;
    ProbeRun found = runProbe(sky, "--find-pole --seconds 10");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    for (const char* name : {"pole_x", "pole_y", "sigma_x_px", "sigma_y_px", "stars", "rate_arcsec_per_s"})
        ASSERT_TRUE(found.values.count(name)) << name << " in " << found.output;
    EXPECT_LT(found.values["sigma_x_px"], 1.5);
    EXPECT_NEAR(found.values["pole_x"], truth.values["pole_x"], 4 * found.values["sigma_x_px"]) << found.output;
    EXPECT_NEAR(found.values["pole_y"], truth.values["pole_y"], 4 * found.values["sigma_y_px"]) << found.output;
    EXPECT_GE(found.values["stars"], 10);
    // The frames carry the sky's own time, so the sped-up sky turns at the sidereal rate on it.
    EXPECT_NEAR(found.values["rate_arcsec_per_s"], 15.041, 1.5);
}

TEST(ProbeFindPole, NoTurnNoStarsOrAnEndedStreamIsOneLineAndExitOne)
{
    struct Case {
        const char* camera;
        const char* seconds;
        const char* says;
    } cases[] = {
        // A sky that stands still on the real clock: the sky would have turned only a few pixels
        // in the first seconds, so telling it from a slow turn takes half a minute.
        {"sky speed=0 hot=8", "30", "does not turn"},
        {"videotestsrc", "4", "No stars"},
        // a second of video, then the stream ends (the library would start it over after a second)
        {"videotestsrc num-buffers=30 ! video/x-raw,framerate=30/1", "4", "the stream ended"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = runProbe(c.camera, std::string("--find-pole --seconds ") + c.seconds);
        EXPECT_EQ(run.exitCode, 1) << c.camera << ": " << run.output;
        EXPECT_EQ(run.output.rfind("no pole: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

// The demonstration sky turns about 239 times the real rate: a frame that reaches the probe 100 ms
// late was taken 24 s of sky time earlier than its arrival says. With the frames' own times, late
// and lost frames change only which frames are measured: the same pole, as precise. (Timed by
// arrival, this stream's pole came out 0.02 px off with a stated error ten times as large.)
TEST(ProbeFindPole, FramesThatArriveIrregularlyGiveTheSamePoleAsRegularOnes)
{
    const ProbeRun truth = runProbe("sky", "--sky-truth");
    ASSERT_EQ(truth.exitCode, 0) << truth.output;
    const std::string library = "LD_LIBRARY_PATH='" JITTERED_SKY_LIBRARY_DIR "'";
    const ProbeRun regular = runProbe("", "--find-pole --seconds 20", library + " JITTERED_SKY_LATE_MS=0");
    const ProbeRun jittered = runProbe("", "--find-pole --seconds 20", library + " JITTERED_SKY_LATE_MS=150");
    for (const ProbeRun* run : {&regular, &jittered}) {
        ASSERT_EQ(run->exitCode, 0) << run->output;
        ASSERT_TRUE(run->values.count("pole_x") && run->values.count("sigma_x_px")) << run->output;
    }
    for (const char* axis : {"x", "y"}) {
        const std::string pole = std::string("pole_") + axis;
        const std::string sigma = std::string("sigma_") + axis + "_px";
        const double regularSigma = regular.values.at(sigma);
        const double jitteredSigma = jittered.values.at(sigma);
        const double together = std::hypot(regularSigma, jitteredSigma);
        EXPECT_NEAR(jittered.values.at(pole), regular.values.at(pole), std::max(0.01, 3 * together))
            << regular.output << jittered.output;
        EXPECT_LE(jitteredSigma, 2 * regularSigma + 0.002) << regular.output << jittered.output;
        EXPECT_NEAR(jittered.values.at(pole), truth.values.at(pole), std::max(0.01, 3 * jitteredSigma))
            << jittered.output;
    }
}

}  // namespace
