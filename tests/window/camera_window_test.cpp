// A camera that stops and comes back, as a bumped USB cable does: the picture stops, the panel says
// since when, and the picture comes back by itself in the same running program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "camera_status_line.h"
#include "desktop.h"
#include "program_driver.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;

// Two seconds of a moving ball, then the stream ends; each time the library opens the source again
// it runs another two seconds.
constexpr const char* FAILING_CAMERA = "videotestsrc pattern=ball num-buffers=60 ! video/x-raw,framerate=30/1";

// Text in the status line: pixels much darker than the panel around them.
long statusTextPixels(const RgbImage& client, const ControlRect& line)
{
    long dark = 0;
    for (int y = line.y; y < line.y + line.height; ++y)
        for (int x = line.x; x < line.x + line.width; ++x)
            dark += (client.at(x, y) & 0xFF) < 0x80;
    return dark;
}

bool samePicture(const RgbImage& a, const RgbImage& b)
{
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (a.at(x, y) != b.at(x, y))
                return false;
    return true;
}

struct ProgramWindow {
    const char* program;
    const char* title;
    ControlRect statusLine;
};

class CameraWindowTest : public ::testing::TestWithParam<ProgramWindow>, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
};

TEST_P(CameraWindowTest, FramesStopThePanelSaysSoAndFramesResumeWithoutARestart)
{
    const std::string title = GetParam().title;
    const std::string program = GetParam().program;
    const fs::path folder = fs::temp_directory_path() / ("kelvane-camera-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Program run((bin / program).string(), {}, {{"KELVANE_CAMERA", FAILING_CAMERA}, {"DISPLAY", desktop.name()}},
                folder.string());
    const auto window = desktop.findWindow(title, 10s);
    ASSERT_TRUE(window) << run.standardError();

    enum Phase { WaitingForFrames, WaitingForStall, Stalled, Resumed };
    Phase phase = WaitingForFrames;
    RgbImage previous = desktop.grabClient(*window, 1020, 600);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (phase != Resumed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(60ms);
        const RgbImage now = desktop.grabClient(*window, 1020, 600);
        const bool moving = !samePicture(previous, now);
        const bool saysStalled = statusTextPixels(now, GetParam().statusLine) > 20;
        if (phase == WaitingForFrames && moving && !saysStalled)
            phase = WaitingForStall;
        else if (phase == WaitingForStall && saysStalled) {
            phase = Stalled;
            testing::writePng(now, "/tmp/kelvane-camera-stalled-" + program + ".png");
        } else if (phase == Stalled && saysStalled)
            EXPECT_FALSE(moving) << "the picture changed while the panel said no picture came";
        else if (phase == Stalled && moving && !saysStalled)
            phase = Resumed;
        previous = now;
    }
    EXPECT_EQ(phase, Resumed) << "0: no frames at all, 1: frames never stopped, 2: frames never came back";
    EXPECT_FALSE(run.waitForExit(0ms)) << "the program ended by itself: " << run.standardError();
    closeAndExpectZero(run, *window);
    fs::remove_all(folder);
}

// Calibrate shows the line in its group frame, under the fit's readout.
INSTANTIATE_TEST_SUITE_P(BothPrograms, CameraWindowTest,
                         ::testing::Values(ProgramWindow{"kelvane-main", "Kelvane Main", CameraStatusLine::RECT},
                                           ProgramWindow{"kelvane-calibrate", "Kelvane Calibrate", {812, 376, 196, 18}}),
                         [](const auto& info) { return std::string(info.param.title).substr(8); });

}  // namespace
}  // namespace kelvane
