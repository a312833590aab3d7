// How promptly a program closes: the real program started on the simulated sky, left to run, then
// asked to close as a window manager asks (the close box); the time from that request to the
// process's exit, which holds everything the user waits for: the frame loop's end, the capture
// stopping, the window's destruction and the process's own end. The median of a few closes.
//
//   kelvane_bench_close kelvane-main|kelvane-calibrate [--closes=5]
//
// Needs an X server (DISPLAY). The figure is one "name: value" line on standard output.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path bin = KELVANE_BIN_DIR;
// Long enough for the camera to stream and the window to settle: a close during the start-up
// would measure the start-up.
constexpr auto RUNNING_BEFORE_CLOSE = 1500ms;
// A program still running this long after the request has not closed at all.
constexpr auto CLOSE_GIVEN_UP = 30s;

struct ProgramTitle {
    const char* program;
    const char* title;
};
constexpr ProgramTitle PROGRAMS[] = {{"kelvane-main", "Kelvane Main"}, {"kelvane-calibrate", "Kelvane Calibrate"}};

// Milliseconds from the close request to the exit, or nothing when the run went wrong (said on
// standard error).
std::optional<double> oneClose(const ProgramTitle& program, const fs::path& folder)
{
    kelvane::testing::Desktop desktop;
    kelvane::testing::Program run((bin / program.program).string(), {},
                                  {{"KELVANE_CAMERA", "sky"}, {"DISPLAY", desktop.name()}}, folder.string());
    const auto window = desktop.findWindow(program.title, 20s);
    if (!window) {
        std::fprintf(stderr, "%s showed no window: %s\n", program.program, run.standardError().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(RUNNING_BEFORE_CLOSE);
    const Clock::time_point asked = Clock::now();
    desktop.requestClose(*window);
    std::optional<int> exitCode;
    // One look a millisecond: the helper's own wait looks every 10 ms, coarser than the figure.
    while (!(exitCode = run.waitForExit(0ms)) && Clock::now() - asked < CLOSE_GIVEN_UP)
        std::this_thread::sleep_for(1ms);
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    if (exitCode != 0) {
        std::fprintf(stderr, "%s did not close cleanly (%s): %s\n", program.program,
                     exitCode ? ("exit code " + std::to_string(*exitCode)).c_str() : "still running",
                     run.standardError().c_str());
        return std::nullopt;
    }
    return milliseconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const ProgramTitle* program = nullptr;
    int closes = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--closes=", 0) == 0)
            closes = std::max(1, std::atoi(argument.c_str() + 9));
        for (const ProgramTitle& known : PROGRAMS)
            if (argument == known.program)
                program = &known;
    }
    if (!program) {
        std::fprintf(stderr, "usage: kelvane_bench_close kelvane-main|kelvane-calibrate [--closes=N]\n");
        return 2;
    }
    if (!kelvane::testing::Desktop().ok()) {
        std::fprintf(stderr, "kelvane_bench_close: no X display\n");
        return 1;
    }
    // The programs read and write their settings in the working folder: a fresh one with the
    // reticle pictures, as a user's first start has.
    const fs::path folder = fs::temp_directory_path() / ("kelvane-bench-close-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy(bin / "Pics", folder / "Pics");

    std::vector<double> milliseconds;
    bool failed = false;
    for (int i = 0; i < closes && !failed; ++i) {
        const std::optional<double> close = oneClose(*program, folder);
        failed = !close;
        if (close)
            milliseconds.push_back(*close);
    }
    fs::remove_all(folder);
    if (failed)
        return 1;
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("close_ms: %.1f (%s, median of %d closes, %.1f to %.1f)\n", milliseconds[milliseconds.size() / 2],
                program->program, closes, milliseconds.front(), milliseconds.back());
    return 0;
}
