// Stretch on a faint sky: stars three grey levels above the background show as mid greys on the
// screen, in day and night mode; unchecked, the screen shows the camera's frame exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "constants.h"
#include "desktop.h"
#include "program_driver.h"
#include "stretch_box.h"
#include "working_folders.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;

constexpr int SKY_LEVEL = 20;
constexpr int FAINT_PEAK_LEVELS = 3;
// With SKY_LEVEL this makes 20 + 235 = 255, the top of an 8-bit channel, so the bright star is
// saturated without overflowing.
constexpr int BRIGHT_PEAK_LEVELS = 235;
// Tens of levels above the sky: a star the eye finds at once.
constexpr int SHOWN_ABOVE_SKY = 60;

struct Spot {
    int x, y;
};
const std::vector<Spot> FAINT_STARS = {{120, 90}, {400, 300}, {655, 480}, {300, 520}, {710, 140}};
constexpr Spot BRIGHT_STAR{520, 230};

// What a webcam gives of a sky at the limit of its exposure: a grey background with a level of
// noise either way, stars of magnitude 8 three levels above it, and the pole star saturated.
RgbImage faintSky()
{
    RgbImage sky{PICTURE_WIDTH, PICTURE_HEIGHT, std::vector<uint8_t>(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT * 3)};
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(8);
    std::uniform_int_distribution<int> noise(-1, 1);
    std::vector<int> levels(size_t(PICTURE_WIDTH) * PICTURE_HEIGHT);
    for (int& level : levels)
        level = SKY_LEVEL + noise(random);
    // There is no bounds check: a star's centre must lie at least 6 pixels inside each edge of the
    // picture. The level is assigned, not added, so noise does not touch a star's own pixels and a
    // faint star's centre is exactly 23.
    auto drawStar = [&](Spot at, int peak) {
        for (int y = at.y - 6; y <= at.y + 6; ++y)
            for (int x = at.x - 6; x <= at.x + 6; ++x) {
                // A Gaussian with a sigma of 0.9 pixels. A faint star with peak 3 gives 3 at its
                // centre, 1.62 (rounded to 2) one pixel beside it and 0.87 (rounded to 1)
                // diagonally; two pixels away 0.25 falls under the cut of 0.5 and the sky's noise
                // stays.
                const double profile = peak * std::exp(-((x - at.x) * (x - at.x) + (y - at.y) * (y - at.y)) / (2 * 0.9 * 0.9));
                if (profile >= 0.5)
                    levels[size_t(y) * PICTURE_WIDTH + x] = SKY_LEVEL + int(std::lround(profile));
            }
    };
    for (const Spot& star : FAINT_STARS)
        drawStar(star, FAINT_PEAK_LEVELS);
    drawStar(BRIGHT_STAR, BRIGHT_PEAK_LEVELS);
    for (size_t i = 0; i < levels.size(); ++i)
        std::fill_n(&sky.pixels[i * 3], 3, uint8_t(std::clamp(levels[i], 0, 255)));
    return sky;
}

// Compares only the picture's area, so a wider grab that includes the controls would do as well.
bool picturesEqual(const RgbImage& screen, const RgbImage& frame)
{
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x)
            if (screen.at(x, y) != frame.at(x, y))
                return false;
    return true;
}

// A pixel is packed with eight bits a channel: shift 16 gives red and shift 8 green. For 0x171615,
// shift 8 gives 0x16, which is 22.
int channelAt(const RgbImage& screen, Spot at, int shift) { return int(screen.at(at.x, at.y) >> shift) & 0xFF; }

// The sky's level on the screen: the median of a patch with no star in it.
int skyOnScreen(const RgbImage& screen, int shift)
{
    std::vector<int> levels;
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 60; ++x)
            levels.push_back(int(screen.at(x, y) >> shift) & 0xFF);
    // Only the middle element has to be in its sorted place, so a full sort is not needed.
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// How far the dimmest faint star stands above the sky on the screen, in one channel.
int faintestAboveSky(const RgbImage& screen, int shift)
{
    // Starts at the largest value a channel can have. Taking the minimum means that one star left
    // dim fails the check, however bright the others are.
    int least = 255;
    for (const Spot& star : FAINT_STARS)
        least = std::min(least, channelAt(screen, star, shift) - skyOnScreen(screen, shift));
    return least;
}

struct ProgramWindow {
    const char* program;
    const char* title;
    ControlRect stretchBox;
};

// GoogleTest finds this by argument-dependent lookup and names the program in its output, instead
// of dumping the struct's bytes.
void PrintTo(const ProgramWindow& window, std::ostream* out) { *out << window.program; }

class StretchWindowTest : public ::testing::TestWithParam<ProgramWindow>, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
};

TEST_P(StretchWindowTest, FaintStarsShowStretchedInDayAndNightModeAndTheFrameComesBackExactlyUnchecked)
{
    const fs::path folder = testing::freshWorkingFolder("kelvane-stretch", GetParam().program, bin);
    const RgbImage sky = faintSky();
    // The picture must be on disk before the program starts, because its camera pipeline reads it.
    // imagefreeze repeats that one picture as a stream, so the screen can be compared with it at
    // any moment.
    ASSERT_TRUE(testing::writePng(sky, (folder / "faint-sky.png").string()));
    const std::string camera = "filesrc location=" + (folder / "faint-sky.png").string() + " ! pngdec ! imagefreeze";
    Program run((bin / GetParam().program).string(), {}, {{"KELVANE_CAMERA", camera}, {"DISPLAY", desktop.name()}},
                folder.string());
    const auto window = desktop.findWindow(GetParam().title, 10s);
    ASSERT_TRUE(window) << run.standardError();

    // A point inside the check box, measured from its top left corner; each program brings its own
    // rectangle.
    const int stretchBox[] = {GetParam().stretchBox.x + 8, GetParam().stretchBox.y + 10};
    auto exactFrame = [&](const RgbImage& screen) { return picturesEqual(screen, sky); };
    EXPECT_TRUE(exactFrame(desktop.grabClientWhen(*window, 800, 600, exactFrame)))
        << "unchecked, the screen is not the camera's frame";

    click(*window, stretchBox);
    const auto stretchedByDay = [](const RgbImage& screen) {
        return faintestAboveSky(screen, 8) >= SHOWN_ABOVE_SKY;
    };
    // 1020 pixels take in the controls beside the picture too, for the saved image; the checks
    // sample only star and sky positions within the picture.
    const RgbImage day = desktop.grabClientWhen(*window, 1020, 600, stretchedByDay);
    testing::writePng(day, "/tmp/kelvane-stretch-day-" + std::string(GetParam().program) + ".png");
    EXPECT_GE(faintestAboveSky(day, 8), SHOWN_ABOVE_SKY);
    EXPECT_EQ(channelAt(day, BRIGHT_STAR, 8), 255) << "the pole star is not white";

    click(*window, testing::calibrate::NIGHT_MODE);
    // Both conditions are needed: the stretched day picture is grey, so its red already passes,
    // and waiting for red alone could return a frame from before the click took effect. Green at
    // zero shows that night mode has arrived.
    const auto stretchedByNight = [](const RgbImage& screen) {
        return faintestAboveSky(screen, 16) >= SHOWN_ABOVE_SKY && channelAt(screen, FAINT_STARS[0], 8) == 0;
    };
    const RgbImage night = desktop.grabClientWhen(*window, 1020, 600, stretchedByNight);
    EXPECT_GE(faintestAboveSky(night, 16), SHOWN_ABOVE_SKY) << "night mode lost the stretch";
    EXPECT_EQ(channelAt(night, FAINT_STARS[0], 8), 0) << "night mode shows green";

    // Both settings are toggles, so one more click on each undoes it; the exact comparison below
    // needs both off.
    click(*window, testing::calibrate::NIGHT_MODE);
    click(*window, stretchBox);
    EXPECT_TRUE(exactFrame(desktop.grabClientWhen(*window, 800, 600, exactFrame)))
        << "unchecked again, the screen is not the camera's frame";
    closeAndExpectZero(run, *window);
    fs::remove_all(folder);
}

// substr(8) drops "Kelvane " and leaves "Main" and "Calibrate", since a GoogleTest parameter name
// may hold neither spaces nor hyphens.
INSTANTIATE_TEST_SUITE_P(BothPrograms, StretchWindowTest,
                         ::testing::Values(ProgramWindow{"kelvane-main", "Kelvane Main", StretchBox::MAIN_RECT},
                                           ProgramWindow{"kelvane-calibrate", "Kelvane Calibrate", StretchBox::RECT}),
                         [](const auto& info) { return std::string(info.param.title).substr(8); });

}  // namespace
}  // namespace kelvane
