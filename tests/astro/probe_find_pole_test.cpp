// kelvane-probe --find-pole end to end on the simulated sky, whose truth comes from the sky's own
// placement (--sky-truth), not from the finder.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <chrono>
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
    EXPECT_EQ(found.output.find("Faint sky"), std::string::npos) << "a clear sky is summed: " << found.output;
}

// At the sensor's highest noise single frames hold only the brightest handful of stars: the probe
// sums frames, says so on standard error once, and finds the pole with more stars than a frame has.
TEST(ProbeFindPole, AFaintSkyIsSummedSaidSoAndItsPoleFound)
{
    const std::string sky = "sky pole=431.5,262.25 speed=10 noise=20 seed=12";
    ProbeRun truth = runProbe(sky, "--sky-truth");
    ASSERT_EQ(truth.exitCode, 0) << truth.output;
    ProbeRun found = runProbe(sky, "--find-pole --seconds 60 --until 0.5");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_EQ(found.output.rfind("Faint sky: summing 8 frames\n", 0), 0u) << found.output;
    EXPECT_EQ(found.output.find("Faint sky", 1), std::string::npos) << found.output;
    EXPECT_NEAR(found.values["pole_x"], truth.values["pole_x"], 4 * found.values["sigma_x_px"]) << found.output;
    EXPECT_NEAR(found.values["pole_y"], truth.values["pole_y"], 4 * found.values["sigma_y_px"]) << found.output;
    EXPECT_GE(found.values["stars"], 12) << found.output;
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

// With --until the run ends as soon as the answer is good enough, long before the time it is given;
// the answer printed is then as good as asked and lies where the sky's truth says.
TEST(ProbeFindPole, UntilEndsOnceBothStandardErrorsAreBelowIt)
{
    const std::string sky = "sky pole=431.5,262.25 speed=10 hot=8 seed=12";
    ProbeRun truth = runProbe(sky, "--sky-truth");
    ASSERT_EQ(truth.exitCode, 0) << truth.output;
    const auto start = std::chrono::steady_clock::now();
    ProbeRun found = runProbe(sky, "--find-pole --seconds 600 --until 0.5");
    const double ranSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(found.exitCode, 0) << found.output;
    EXPECT_LT(found.values["sigma_x_px"], 0.5) << found.output;
    EXPECT_LT(found.values["sigma_y_px"], 0.5) << found.output;
    EXPECT_NEAR(found.values["pole_x"], truth.values["pole_x"], 4 * found.values["sigma_x_px"] + 0.01) << found.output;
    EXPECT_NEAR(found.values["pole_y"], truth.values["pole_y"], 4 * found.values["sigma_y_px"] + 0.01) << found.output;
    // Not the 600 s given: the whole time would time the test out long before.
    EXPECT_LT(ranSeconds, 300) << found.output;
}

// Each refusal is one line that names the word refused, and the probe does not go on to a camera.
TEST(ProbeFindPole, RefusedWordsAndARefusedSkyAreOneLineThatNamesThem)
{
    struct Case {
        const char* camera;
        const char* arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"sky", "--find-pole --seconds 0", 2, "not '0'"},
        {"sky", "--find-pole --seconds -3", 2, "not '-3'"},
        {"sky", "--find-pole --seconds soon", 2, "not 'soon'"},
        {"sky", "--find-pole --until 0", 2, "--until takes"},
        {"sky", "--find-pole --seconds", 2, "--seconds needs a value"},
        {"sky", "--find-pole --fast", 2, "'--fast'"},
        // The library's own refusal, and nothing about plugging a camera in.
        {"sky scale=100", "--find-pole --seconds 5", 1, "KELVANE_CAMERA: 'scale=100' is refused"},
        {"sky scale=100", "", 1, "KELVANE_CAMERA: 'scale=100' is refused"},
        {"sky speed=fast", "--save 0 /dev/null", 1, "KELVANE_CAMERA: 'speed=fast' is refused"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = runProbe(c.camera, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.output;
        const std::string firstLine = run.output.substr(0, run.output.find('\n'));
        EXPECT_NE(firstLine.find(c.says), std::string::npos) << c.arguments << ": " << run.output;
        const bool usageFollows = run.output.find("\nusage: ") != std::string::npos;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), usageFollows ? 2 : 1) << run.output;
        EXPECT_EQ(run.output.find("camera"), std::string::npos) << run.output;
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
