// Kelvane Calibrate on cameras of different frame rates, clicked quickly as an impatient user clicks:
// every click must show soon after the last one, however slowly the camera delivers frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "desktop.h"
#include "working_folders.h"
#include "png_image.h"
#include "program_driver.h"
#include "reticle.h"
#include "reticle_reference.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;
const fs::path pacedCamera = KELVANE_PACED_CAMERA_DIR;
constexpr uint8_t BACKGROUND = 0x20;  // the paced camera's flat grey
constexpr int CLICKS = 10;
constexpr int CLICK_INTERVAL_MS = 100;
constexpr int LARGEST_ANGLE = CLICKS + 3;
// A few pixel centres lie so close to an edge or a texel boundary that single-precision
// interpolation on the GPU may fall the other way; a turn by one degree moves thousands.
constexpr long MOST_DIFFERING_PIXELS = 300;

// Pixels that differ by more than the GPU's one step of blending.
long differing(const RgbImage& screen, const RgbScreen& expected)
{
    long count = 0;
    for (size_t i = 0; i < expected.rgb.size(); i += 3)
        count += std::abs(int(expected.rgb[i]) - screen.pixels[i]) > 1 ||
                 std::abs(int(expected.rgb[i + 1]) - screen.pixels[i + 1]) > 1 ||
                 std::abs(int(expected.rgb[i + 2]) - screen.pixels[i + 2]) > 1;
    return count;
}

// The calibrator's reticle as it starts (natural size, centred) turned by 0 to LARGEST_ANGLE degrees
// over the camera's grey, drawn by the CPU reference.
class ReticleAngles {
public:
    explicit ReticleAngles(const RgbaImage& image)
    {
        const ReticlePosition centre = centreReticle(image.width, image.height);
        for (int angle = 0; angle <= LARGEST_ANGLE; ++angle) {
            pictures_.emplace_back(800, 600, BACKGROUND, BACKGROUND, BACKGROUND);
            drawReticleReference(image, image.width, image.height, angle, centre.x, centre.y, pictures_.back());
        }
    }

    // The angle whose picture the screen shows, or -1 when it shows none of them.
    int shownAngle(const RgbImage& screen) const
    {
        int best = -1;
        long fewest = 0;
        for (int angle = 0; angle <= LARGEST_ANGLE; ++angle) {
            const long count = differing(screen, pictures_[size_t(angle)]);
            if (best < 0 || count < fewest) {
                best = angle;
                fewest = count;
            }
        }
        return fewest <= MOST_DIFFERING_PIXELS ? best : -1;
    }

private:
    std::vector<RgbScreen> pictures_;
};

class SlowCameraWindowTest : public ::testing::TestWithParam<int>, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
        folder = fs::temp_directory_path() / ("kelvane-slow-camera-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(bin / "Pics", folder / "Pics");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Polls the screen until it shows `angle` or the time runs out; gives the time it took.
    std::optional<std::chrono::duration<double>> untilShown(Window window, const ReticleAngles& angles, int angle,
                                                            std::chrono::milliseconds limit, int& lastSeen)
    {
        const auto start = std::chrono::steady_clock::now();
        do {
            lastSeen = angles.shownAngle(desktop.grabClient(window, 800, 600));
            if (lastSeen == angle)
                return std::chrono::steady_clock::now() - start;
        } while (std::chrono::steady_clock::now() - start < limit);
        return std::nullopt;
    }

    fs::path folder;
};

TEST_P(SlowCameraWindowTest, TenQuickClicksAllShowWithinHalfASecondOfTheLast)
{
    const int framesPerSecond = GetParam();
    const ReticleAngles angles(testing::decodePngFile(folder / RETICLE_FILE));
    Program calibrate((bin / "kelvane-calibrate").string(), {},
                      {{"DISPLAY", desktop.name()}, {"LD_LIBRARY_PATH", pacedCamera.string()},
                       {"PACED_CAMERA_FPS", std::to_string(framesPerSecond)}},
                      folder.string());
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    ASSERT_TRUE(window) << calibrate.standardError();
    // The camera's grey on the screen means the frame loop runs and the controls answer.
    for (int attempt = 0; attempt < 100 && desktop.grabClient(*window, 1, 1).at(0, 0) != 0x202020; ++attempt)
        std::this_thread::sleep_for(100ms);

    click(*window, testing::calibrate::CLOCK_VISIBLE);
    int seen = -1;
    ASSERT_TRUE(untilShown(*window, angles, 0, 5s, seen)) << "the reticle never showed unturned; saw " << seen;

    desktop.clickRepeatedly(*window, testing::calibrate::ROTATE_RIGHT[0], testing::calibrate::ROTATE_RIGHT[1],
                            CLICKS, CLICK_INTERVAL_MS);
    const auto shown = untilShown(*window, angles, CLICKS, 500ms, seen);
    EXPECT_TRUE(shown) << framesPerSecond << " frames a second: half a second after the last click the reticle "
                       << "was turned by " << seen << " degrees, not " << CLICKS;
    if (!shown)
        testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-slow-camera-" +
                                                                      std::to_string(framesPerSecond) + ".png");
    // No click is taken twice, and none comes late.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(angles.shownAngle(desktop.grabClient(*window, 800, 600)), CLICKS);
    closeAndExpectZero(calibrate, *window);
}

INSTANTIATE_TEST_SUITE_P(FramesPerSecond, SlowCameraWindowTest, ::testing::Values(5, 11, 15, 30),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace kelvane
