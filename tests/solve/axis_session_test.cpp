// A night with Kelvane Main as a user has it, on the simulated sky at its real rate: Find Axis and a
// turn of the mount, Find Pole, then the two knob turns the panel asked for. The knob turns are made
// by the test's own model of a mount (a raise moves the sky away from the zenith on the picture by
// that angle, a move east moves it west), from the panel's words alone; the end is judged by the
// sky's truth.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "axis_panel.h"
#include "recording_platform.h"
#include "sky.h"
#include "viewer_hooks.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::RecordingPlatform;

constexpr double PI = 3.14159265358979323846;
const std::string SKY = "sky speed=1 refraction=1 seeing=0.5 jpeg=80 fill=20 axis=455.5,236.25 pole=330,380 "
                        "raturn=3:60";

// The camera: the frame of this moment of the stream, drawn when first asked for. The keys may be
// changed for the frames from a moment on (a knob turned), which leaves every earlier frame as it was.
class SkyShell final : public Shell {
public:
    SkyShell() : start_(Clock::now()), opened_(std::chrono::duration<double>(
                                                   std::chrono::system_clock::now().time_since_epoch()).count())
    {
        useKeys(SKY);
    }
    void useKeys(const std::string& keys)
    {
        const SkyConfigReading reading = readSkyConfig(keys);
        ASSERT_TRUE(reading.config) << reading.reason;
        config_ = *reading.config;
        sky_ = std::make_unique<SkyRenderer>(PICTURE_WIDTH, PICTURE_HEIGHT, config_, opened_);
    }
    void startTrailRecording() override {}
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return std::nullopt; }
    const uint32_t* completedFrame(uint64_t& serial, double& takenSeconds) const override
    {
        const int64_t frame = currentFrame();
        if (frame != drawn_) {
            sky_->render(frame, picture_.data());
            drawn_ = frame;
        }
        serial = uint64_t(frame) + 1;
        takenSeconds = sky_->geometry().frameSeconds(frame);
        return picture_.data();
    }
    int64_t currentFrame() const
    {
        return int64_t(std::chrono::duration<double>(Clock::now() - start_).count() * SKY_FRAMES_PER_SECOND);
    }
    double streamSeconds() const { return double(currentFrame()) / SKY_FRAMES_PER_SECOND; }
    SkyTruth truth() const { return sky_->geometry().truth(currentFrame()); }
    const SkyConfig& config() const { return config_; }

private:
    Clock::time_point start_;
    double opened_;
    SkyConfig config_;
    std::unique_ptr<SkyRenderer> sky_;
    mutable std::vector<uint32_t> picture_ = std::vector<uint32_t>(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT);
    mutable int64_t drawn_ = -1;
};

// "Altitude: raise 12.3′" as +12.3, "lower" as minus; "Azimuth: 4.1′ east" as +4.1, "west" as minus.
std::optional<double> signedArcmin(const std::string& line, const char* plus, const char* minus)
{
    double value = 0;
    const size_t number = line.find_first_of("0123456789");
    if (number == std::string::npos || std::sscanf(line.c_str() + number, "%lf", &value) != 1)
        return std::nullopt;
    if (line.find(plus) != std::string::npos)
        return value;
    if (line.find(minus) != std::string::npos)
        return -value;
    return std::nullopt;
}

class AxisSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("kelvane-axis-session-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);
        std::ofstream("Site.cfg") << "52\n0\n";
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }
    // Passes of the frame loop until the condition holds or the stream reaches untilSeconds.
    template <typename Condition>
    bool runUntil(ViewerHooks& viewer, SkyShell& shell, double untilSeconds, Condition done)
    {
        while (shell.streamSeconds() < untilSeconds) {
            viewer.handleFrameEvent(PolledEvent::nothing(), shell);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string line(int index) { return platform_.captions[ID_POLE_FINDER_FIRST_LINE + index]; }

    fs::path folder_;
    fs::path previous_;
    RecordingPlatform platform_;
};

TEST_F(AxisSession, TheKnobTurnsThePanelAsksForEndAligned)
{
    ViewerHooks viewer(platform_);
    viewer.setUpReticle();
    SkyShell shell;

    viewer.handleFrameEvent(PolledEvent::control(ID_FIND_AXIS), shell);
    ASSERT_TRUE(runUntil(viewer, shell, 40, [&] { return fs::exists(AXIS_FILE); }))
        << platform_.captions[ID_MAIN_STATUS];
    const AxisFileReading kept = readAxisFile();
    ASSERT_TRUE(kept.axis) << kept.problem;
    const SkyTruth afterTurn = shell.truth();
    EXPECT_NEAR(kept.axis->axis.xPx, afterTurn.axis.x, 0.5);
    EXPECT_NEAR(kept.axis->axis.yPx, afterTurn.axis.y, 0.5);

    viewer.handleFrameEvent(PolledEvent::control(ID_FIND_POLE), shell);
    ASSERT_TRUE(runUntil(viewer, shell, shell.streamSeconds() + 30,
                         [&] { return line(2).rfind("Altitude: ", 0) == 0; }))
        << line(0) << " | " << line(1);
    // A moment for the readout to settle on the solve.
    runUntil(viewer, shell, shell.streamSeconds() + 1, [] { return false; });
    const std::optional<double> raise = signedArcmin(line(2), "raise", "lower");
    const std::optional<double> east = signedArcmin(line(3), "east", "west");
    ASSERT_TRUE(raise && east) << line(2) << " | " << line(3);
    const std::string asked = line(2) + " | " + line(3);

    // The knobs, as the mount moves the sky on the picture: the axis raised by A moves the sky A away
    // from the zenith; moved east by B, B towards the west. Facing the northern pole unmirrored, with
    // the zenith up, east is on the right.
    const SkyTruth now = shell.truth();
    const double zenith = now.zenithDegrees * PI / 180;
    const double eastward = zenith + (now.mirror ? -PI / 2 : PI / 2);
    const double pxPerArcmin = 60 / now.scaleArcsecPerPixel;
    const double altitudeDx = -*raise * pxPerArcmin * std::sin(zenith), altitudeDy = *raise * pxPerArcmin * std::cos(zenith);
    const double azimuthDx = -*east * pxPerArcmin * std::sin(eastward), azimuthDy = *east * pxPerArcmin * std::cos(eastward);
    // The sky's shift key slides the sky as it lay before the mount's turn in right ascension (60°
    // anticlockwise), which then turns with everything else: the slides wanted on the picture are
    // given turned back by as much.
    const double back = 60 * PI / 180;
    const auto turnedBack = [&](double& dx, double& dy) {
        const double x = dx * std::cos(back) - dy * std::sin(back), y = dx * std::sin(back) + dy * std::cos(back);
        dx = x, dy = y;
    };
    double altitudeX = altitudeDx, altitudeY = altitudeDy, azimuthX = azimuthDx, azimuthY = azimuthDy;
    turnedBack(altitudeX, altitudeY);
    turnedBack(azimuthX, azimuthY);
    const double firstTurn = std::ceil(shell.streamSeconds()) + 1, secondTurn = firstTurn + 4;
    char shifts[160];
    std::snprintf(shifts, sizeof shifts, " shift=%.1f:%.3f,%.3f;%.1f:%.3f,%.3f", firstTurn, altitudeX, altitudeY,
                  secondTurn, azimuthX, azimuthY);
    shell.useKeys(SKY + shifts);

    // Each knob turn takes a second; within a second after it the readout has followed.
    runUntil(viewer, shell, firstTurn + 2, [] { return false; });
    const std::optional<double> raiseAfter = signedArcmin(line(2), "raise", "lower");
    ASSERT_TRUE(raiseAfter) << line(2);
    EXPECT_LT(std::abs(*raiseAfter), 0.5) << line(2) << " after raising by " << *raise;
    runUntil(viewer, shell, secondTurn + 2, [] { return false; });
    EXPECT_EQ(line(4).rfind("Aligned: ", 0), 0u) << line(2) << " | " << line(3) << " | " << line(4);

    const SkyTruth aligned = shell.truth();
    const double trueErrorArcmin =
        std::hypot(aligned.pole.x - aligned.axis.x, aligned.pole.y - aligned.axis.y) * aligned.scaleArcsecPerPixel / 60;
    EXPECT_LT(trueErrorArcmin, 1.0) << "from alt " << *raise << "' az " << *east << "'";
    std::printf("asked: %s; at the end: %s | %s | %s; true error %.2f'\n", asked.c_str(), line(2).c_str(),
                line(3).c_str(), line(4).c_str(), trueErrorArcmin);
}

}  // namespace
}  // namespace kelvane
