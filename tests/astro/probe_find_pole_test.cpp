// kelvane-probe --find-pole end to end on the simulated sky, whose truth comes from the sky's own
// placement (--sky-truth), not from the finder.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

struct ProbeRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, double> values;
};

ProbeRun runProbe(const std::string& camera, const std::string& arguments)
{
    const std::string command = "KELVANE_CAMERA='" + camera + "' '" KELVANE_PROBE "' " + arguments + " 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        run.output += line;
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        if (fields >> name >> value && !name.empty() && name.back() == ':')
            run.values[name.substr(0, name.size() - 1)] = value;
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ProbeFindPole, FindsTheSimulatedSkysPoleWithinItsStatedErrors)
{
    const std::string sky = "sky pole=431.5,262.25 speed=10 hot=8 seed=12";
    ProbeRun truth = runProbe(sky, "--sky-truth");
    ASSERT_EQ(truth.exitCode, 0) << truth.output;
    ProbeRun found = runProbe(sky, "--find-pole --seconds 10 --speed 10");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    for (const char* name : {"pole_x", "pole_y", "sigma_x_px", "sigma_y_px", "stars", "rate_arcsec_per_s"})
        ASSERT_TRUE(found.values.count(name)) << name << " in " << found.output;
    EXPECT_LT(found.values["sigma_x_px"], 1.5);
    EXPECT_NEAR(found.values["pole_x"], truth.values["pole_x"], 4 * found.values["sigma_x_px"]) << found.output;
    EXPECT_NEAR(found.values["pole_y"], truth.values["pole_y"], 4 * found.values["sigma_y_px"]) << found.output;
    EXPECT_GE(found.values["stars"], 10);
    // On the sky's own clock, which runs ten times the probe's: the sidereal rate.
    EXPECT_NEAR(found.values["rate_arcsec_per_s"], 15.041, 1.5);
}

TEST(ProbeFindPole, NoTurnOrNoStarsIsOneLineAndExitOne)
{
    struct Case {
        const char* camera;
        const char* says;
    } cases[] = {
        {"sky speed=0 hot=8", "does not turn"},
        {"videotestsrc", "No stars"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = runProbe(c.camera, "--find-pole --seconds 4 --speed 10");
        EXPECT_EQ(run.exitCode, 1) << c.camera << ": " << run.output;
        EXPECT_EQ(run.output.rfind("no pole: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

}  // namespace
