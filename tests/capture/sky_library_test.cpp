// The sky's keys as the capture library and kelvane-probe see them, through their outside.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "angles.h"
#include "escapi.h"
#include "sky_config.h"
#include "sky_geometry.h"

namespace {

TEST(SkyLibrary, ARefusedKeyLeavesNoDeviceAndSaysWhyOnOneLine)
{
    setenv("KELVANE_CAMERA", "sky speed=-1", 1);
    testing::internal::CaptureStderr();
    int count = countCaptureDevices();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(said.rfind("libescapi: ", 0), 0u) << said;
    EXPECT_NE(said.find("speed"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;

    setenv("KELVANE_CAMERA", "sky speed=1 site=-33.9,18.4", 1);
    EXPECT_EQ(countCaptureDevices(), 1);
    unsetenv("KELVANE_CAMERA");
}

// A program shows the refusal in its message box: device 0's error gives it until a count succeeds.
TEST(SkyLibrary, ARefusedKeyIsDeviceZerosErrorUntilTheNextCount)
{
    const auto errorOfDeviceZero = [] {
        char text[512];
        getCaptureDeviceError(0, text, sizeof text);
        return std::string(text);
    };
    setenv("KELVANE_CAMERA", "sky speed=-1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(countCaptureDevices(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ("libescapi: " + errorOfDeviceZero() + "\n", said);

    setenv("KELVANE_CAMERA", "sky speed=1", 1);
    EXPECT_EQ(countCaptureDevices(), 1);
    EXPECT_EQ(errorOfDeviceZero(), "");
    unsetenv("KELVANE_CAMERA");
}

std::map<std::string, std::string> probeTruth(const std::string& keys, int frame)
{
    std::string command = "KELVANE_CAMERA='sky " + keys + "' " KELVANE_PROBE " --sky-truth --frame " +
                          std::to_string(frame);
    std::map<std::string, std::string> lines;
    FILE* output = popen(command.c_str(), "r");
    char line[256];
    while (output && std::fgets(line, sizeof line, output)) {
        std::string text(line);
        size_t colon = text.find(": ");
        if (colon != std::string::npos)
            lines[text.substr(0, colon)] = text.substr(colon + 2, text.size() - colon - 3);
    }
    EXPECT_EQ(output ? pclose(output) : -1, 0) << command;
    return lines;
}

TEST(SkyLibrary, ProbePrintsTheTruthOfAFrame)
{
    const std::string keys = "pole=437.5,281.25 speed=10 site=-33.9,18.4 time=2026-12-15T21:00:00Z";
    auto printed = probeTruth(keys, 90);
    kelvane::SkyTruth truth =
        kelvane::SkyGeometry(800, 600, *kelvane::readSkyConfig("sky " + keys).config, 0).truth(90);
    ASSERT_EQ(printed.size(), 16u);
    EXPECT_NEAR(std::stod(printed["pole_x"]), truth.pole.x, 1e-4);
    EXPECT_NEAR(std::stod(printed["pole_y"]), truth.pole.y, 1e-4);
    EXPECT_NEAR(std::stod(printed["turn_deg"]), truth.turnDegrees, 1e-6);
    EXPECT_NEAR(std::stod(printed["pole_star_x"]), truth.poleStar.x, 1e-4);
    EXPECT_NEAR(std::stod(printed["pole_star_y"]), truth.poleStar.y, 1e-4);
    EXPECT_NEAR(std::stod(printed["pole_star_distance_arcmin"]), truth.poleStarDistanceArcmin, 1e-5);
    EXPECT_NEAR(std::stod(printed["pole_star_hour_angle_h"]), truth.poleStarHourAngleHours, 1e-7);
    EXPECT_EQ(printed["utc"], "2026-12-15T21:00:30.000Z");
    EXPECT_EQ(printed["refracted_pole_x"], printed["pole_x"]) << "no air, no lift";
    EXPECT_EQ(printed["refracted_pole_y"], printed["pole_y"]);
    EXPECT_EQ(printed["axis_x"], "400.0000");
    EXPECT_EQ(printed["axis_y"], "300.0000");
    EXPECT_EQ(printed["mirror"], "0");
    EXPECT_EQ(printed["stream_s"], "3.000000");
}

TEST(SkyLibrary, ProbePrintsTheRealNightsTruth)
{
    // Half way through a turn of the mount by 30 degrees that starts at 1 s and lasts 2 s, at 10
    // frames a second, with the air and a mirror.
    const std::string keys = "pole=437.5,281.25 axis=380,310 raturn=1:30 fps=10 refraction=1 site=35,0 mirror=1 "
                             "scale=20 zenith=10 time=2026-12-15T21:00:00Z";
    auto printed = probeTruth(keys, 20);
    kelvane::SkyTruth truth =
        kelvane::SkyGeometry(800, 600, *kelvane::readSkyConfig("sky " + keys).config, 0).truth(20);
    EXPECT_NEAR(std::stod(printed["refracted_pole_x"]), truth.refractedPole.x, 1e-4);
    EXPECT_NEAR(std::stod(printed["refracted_pole_y"]), truth.refractedPole.y, 1e-4);
    EXPECT_EQ(printed["axis_x"], "380.0000");
    EXPECT_EQ(printed["axis_y"], "310.0000");
    EXPECT_NEAR(std::stod(printed["zenith_deg"]), 10 - 15, 1e-6) << "turned counter-clockwise by half of 30";
    EXPECT_EQ(printed["scale_arcsec_per_px"], "20");
    EXPECT_EQ(printed["mirror"], "1");
    EXPECT_EQ(printed["stream_s"], "2.000000");
    // The true pole turned about the axis by 15 degrees counter-clockwise.
    double angle = -15 * kelvane::astro::PI / 180;
    double dx = 437.5 - 380, dy = 281.25 - 310;
    EXPECT_NEAR(std::stod(printed["pole_x"]), 380 + dx * std::cos(angle) - dy * std::sin(angle), 1e-4);
    EXPECT_NEAR(std::stod(printed["pole_y"]), 310 + dx * std::sin(angle) + dy * std::cos(angle), 1e-4);
}

// Each frame carries the sky's own time: frames a thirtieth of a second apart on the camera's
// clock, that times the sky's speed on the sky's. A slow caller may miss frames, never split one.
TEST(SkyLibrary, FramesAreTimedOnTheSkysOwnClock)
{
    struct Case {
        const char* camera;
        double secondsPerFrame;
    } cases[] = {
        {"sky speed=10", 10.0 / 30},
        {"sky speed=1", 1.0 / 30},
        // A degree a second: a thirtieth of a degree of the sidereal turn per frame.
        {"sky", 3600.0 / 30 / kelvane::astro::SIDEREAL_RATE_ARCSEC_PER_SECOND},
        // A sky that stands still is a mount that tracks: its clock runs on.
        {"sky speed=0", 1.0 / 30},
        // A camera of fewer frames a second.
        {"sky speed=0 fps=10", 1.0 / 10},
        {"sky speed=1 fps=12.5", 1.0 / 12.5},
    };
    std::vector<uint32_t> frame(800 * 600);
    for (const Case& c : cases) {
        setenv("KELVANE_CAMERA", c.camera, 1);
        ASSERT_EQ(countCaptureDevices(), 1) << c.camera;
        CaptureParams params{frame.data(), 800, 600};
        ASSERT_NE(initCapture(0, &params), 0) << c.camera;
        std::vector<double> times;
        int adjacent = 0;
        for (int i = 0; i < 6; ++i) {
            doCapture(0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!isCaptureDone(0) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(isCaptureDone(0)) << c.camera;
            times.push_back(getCaptureFrameTime(0));
            if (i == 0)
                continue;
            const double frames = (times[i] - times[i - 1]) / c.secondsPerFrame;
            EXPECT_GE(frames, 1 - 1e-9) << c.camera;
            EXPECT_NEAR(frames, std::round(frames), 1e-6) << c.camera;
            adjacent += std::abs(frames - 1) < 1e-6;
        }
        EXPECT_GT(adjacent, 0) << c.camera << ": never two frames in a row";
        deinitCapture(0);
        EXPECT_EQ(getCaptureFrameTime(0), 0) << "a device that is not capturing has no frame";
    }
    unsetenv("KELVANE_CAMERA");
}

// The sky's settings through the entry points: a long exposure lowers the frame rate, and frames
// then come that much further apart on the camera's clock, each still a frame of the sky's own rate.
TEST(SkyLibrary, ALongExposureSpacesTheFramesOut)
{
    setenv("KELVANE_CAMERA", "sky speed=0", 1);
    ASSERT_EQ(countCaptureDevices(), 1);
    CaptureControlRange range{};
    double value = 0;
    EXPECT_EQ(getCaptureControlRange(0, CAPTURE_CONTROL_GAIN, &range), 0) << "no settings before the start";
    std::vector<uint32_t> frame(800 * 600);
    CaptureParams params{frame.data(), 800, 600};
    ASSERT_NE(initCapture(0, &params), 0);
    EXPECT_EQ(getCaptureControlRange(0, CAPTURE_CONTROL_COUNT, &range), 0) << "no such control";
    ASSERT_EQ(setCaptureControl(0, CAPTURE_CONTROL_EXPOSURE_MS, 250), 1);
    ASSERT_EQ(getCaptureControl(0, CAPTURE_CONTROL_FRAME_RATE, &value), 1);
    EXPECT_DOUBLE_EQ(value, 4);
    EXPECT_EQ(setCaptureControl(0, CAPTURE_CONTROL_GAIN, 101), 0);
    ASSERT_EQ(getCaptureControlRange(0, CAPTURE_CONTROL_GAIN, &range), 1);
    EXPECT_EQ(range.maximum, 100);

    std::vector<double> times;
    for (int i = 0; i < 6; ++i) {
        doCapture(0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!isCaptureDone(0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(isCaptureDone(0));
        times.push_back(getCaptureFrameTime(0));
    }
    // The first frame is the one in progress; from then on a quarter of a second apart on average,
    // each a whole number of the sky's thirtieths of a second: 7.5 of them, so 7 and 8 in turn.
    for (size_t i = 2; i < times.size(); ++i) {
        const double frames = (times[i] - times[i - 1]) * 30;
        EXPECT_NEAR(frames, std::round(frames), 1e-6) << i;
        EXPECT_NEAR(frames, 7.5, 0.5 + 1e-6) << i;
    }
    EXPECT_NEAR((times.back() - times[1]) / double(times.size() - 2), 0.25, 1.0 / 120);
    deinitCapture(0);
    EXPECT_EQ(getCaptureControl(0, CAPTURE_CONTROL_FRAME_RATE, &value), 0) << "no settings after the end";
    unsetenv("KELVANE_CAMERA");
}

struct ProbeRun {
    std::string said;  // standard output and error
    int exitCode;
};

ProbeRun runProbe(const std::string& camera, const std::string& arguments)
{
    const std::string command = "KELVANE_CAMERA='" + camera + "' " KELVANE_PROBE " " + arguments + " 2>&1";
    ProbeRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        run.said += buffer;
    if (pipe) {
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

// --controls lists the settings as the camera has them after --set; a value the camera refuses
// or a name it does not know is said, and the run fails.
TEST(SkyLibrary, ProbeListsAndSetsTheCamerasSettings)
{
    struct Case {
        const char* arguments;
        int exitCode;
        std::vector<std::string> lines;  // each among what the probe said
    };
    const Case cases[] = {
        {"--controls",
         0,
         {"exposure: 50 ms (from 0.1 to 1000, step 0.1, default 50)\n", "auto_exposure: 1 (from 0 to 1, step 1, default 1)\n",
          "gain: 50 (from 0 to 100, step 1, default 50)\n", "frame_rate: 20 frames/s (from 1 to 20, step 0.1, default 20)\n"}},
        {"--controls --set exposure=250,gain=70",
         0,
         {"exposure: 250 ms", "auto_exposure: 0 ", "gain: 70 ", "frame_rate: 4 frames/s"}},
        {"--set gain=101 --controls 0", 1, {"kelvane-probe: the camera refused gain=101 (its range: 0 to 100)\n", "gain: 50 "}},
        {"--controls --set iso=100", 2, {"'iso' is not a control (names: exposure, auto_exposure, gain, frame_rate)"}},
        {"--controls --set gain=high", 2, {"'high' is not a number for gain"}},
        {"--controls --set", 2, {"--set needs NAME=VALUE"}},
    };
    for (const Case& c : cases) {
        const ProbeRun run = runProbe("sky speed=0 fps=20", c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.said;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.said.find(line), std::string::npos) << c.arguments << ": no '" << line << "' in\n" << run.said;
    }
}

}  // namespace
