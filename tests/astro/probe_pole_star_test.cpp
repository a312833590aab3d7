// kelvane-probe --pole-star from the command line: the lines it prints and the way it refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ProbeRun {
    int exitCode;
    std::string standardOutput;
    std::string standardError;
};

// folder: where the probe runs, when not here.
ProbeRun runProbe(const std::string& arguments, const std::string& folder = "")
{
    // Each test runs in a process of its own, side by side with others: the file is named by it.
    const std::string errorFile = testing::TempDir() + "probe_pole_star_stderr_" + std::to_string(getpid()) + ".txt";
    const std::string command = (folder.empty() ? "" : "cd '" + folder + "' && ") + std::string(KELVANE_PROBE) + " " +
                                arguments + " 2>" + errorFile;
    ProbeRun run{};
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        run.standardOutput += buffer.data();
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* errors = std::fopen(errorFile.c_str(), "r")) {
        while (std::fgets(buffer.data(), buffer.size(), errors))
            run.standardError += buffer.data();
        std::fclose(errors);
    }
    return run;
}

TEST(ProbePoleStar, PrintsTheNamedValues)
{
    // The figures of the design notes' example (Leiden, 2026-12-15 21:00 UTC).
    const ProbeRun north = runProbe("--pole-star --site 52.1,4.3 --time 2026-12-15T21:00:00Z");
    EXPECT_EQ(north.exitCode, 0) << north.standardError;
    EXPECT_EQ(north.standardOutput,
              "utc: 2026-12-15T21:00:00Z\n"
              "star: Polaris\n"
              "hour_angle_h: 23.773295\n"
              "polar_distance_arcmin: 37.1535\n"
              "clock: 0:07\n"
              "lst_h: 2.922070\n");
    const ProbeRun southOrdered = runProbe("--pole-star --time 2026-12-15T21:00:00Z --site -33.87,151.21");
    EXPECT_EQ(southOrdered.exitCode, 0);
    EXPECT_NE(southOrdered.standardOutput.find("star: sigma Octantis\n"), std::string::npos);
    // Without a time it is now: the same five values, for the current moment.
    const ProbeRun now = runProbe("--pole-star --site 52.1,4.3");
    EXPECT_EQ(now.exitCode, 0);
    EXPECT_NE(now.standardOutput.find("\nclock: "), std::string::npos);
}

TEST(ProbePoleStar, RefusesBadWordsInOneLine)
{
    for (const char* arguments : {"--pole-star", "--pole-star --site", "--pole-star --site 91,0",
                                  "--pole-star --site 52.1", "--pole-star --site 52.1,4.3 --time 2026-02-30T00:00:00Z",
                                  "--pole-star --site 52.1,4.3 --time now", "--pole-star --site 52,4 --place x"}) {
        const ProbeRun run = runProbe(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_EQ(run.standardOutput, "") << arguments;
        ASSERT_FALSE(run.standardError.empty()) << arguments;
        EXPECT_EQ(run.standardError.find('\n'), run.standardError.size() - 1) << arguments;
    }
}

// Without --site the probe reads the site as the programs do, from Site.cfg in the folder it runs in.
TEST(ProbePoleStar, WithoutASiteReadsSiteCfgAndNamesItWhenItIsRefused)
{
    const std::string folder = testing::TempDir() + "probe_pole_star_site_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
    const auto runWith = [&](const char* siteFile) {
        if (siteFile) {
            std::FILE* file = std::fopen((folder + "/Site.cfg").c_str(), "w");
            std::fputs(siteFile, file);
            std::fclose(file);
        }
        return runProbe("--pole-star --time 2026-12-15T21:00:00Z", folder);
    };

    const ProbeRun none = runWith(nullptr);
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.standardError, "kelvane-probe: --pole-star needs --site LAT,LON, or a Site.cfg in this folder\n");

    const ProbeRun typed = runWith("52.1\n4.3\n");
    EXPECT_EQ(typed.exitCode, 0) << typed.standardError;
    EXPECT_EQ(typed.standardOutput, runProbe("--pole-star --site 52.1,4.3 --time 2026-12-15T21:00:00Z").standardOutput);

    // --site still wins over the file.
    const ProbeRun given = runProbe("--pole-star --site -33.87,151.21 --time 2026-12-15T21:00:00Z", folder);
    EXPECT_NE(given.standardOutput.find("star: sigma Octantis\n"), std::string::npos) << given.standardOutput;

    const ProbeRun refused = runWith("52,1\n4.3\n");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.standardError.rfind("kelvane-probe: Site.cfg is not used: line 1 ('52,1') is not a latitude", 0),
              0u)
        << refused.standardError;
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
