// What a newcomer sees in the panels: Kelvane Calibrate's fit and save lines, "Load Saved Fit", and
// Kelvane Main's word when there is no saved fit. Driven with the mouse on the simulated sky.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "desktop.h"
#include "png_image.h"
#include "program_driver.h"
#include "reticle.h"
#include "settings.h"
#include "sky_match.h"
#include "working_folders.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;
constexpr int LOAD_SAVED_FIT[] = {905, 305};
// Panel areas holding only text lines: Kelvane Calibrate's fit readout and its status below the
// group frame, and Kelvane Main's status.
constexpr int CALIBRATE_READOUT[] = {812, 354, 196, 18};
constexpr int CALIBRATE_STATUS[] = {812, 404, 196, 72};
constexpr int MAIN_STATUS[] = {812, 406, 196, 72};

fs::path freshFolder(const std::string& name) { return testing::freshWorkingFolder("kelvane-first-night", name, bin); }

// Dark text pixels in a panel area: the text lines draw dark glyphs on the light dialog background.
long inkIn(const RgbImage& client, const int (&area)[4])
{
    long ink = 0;
    for (int y = area[1]; y < area[1] + area[3]; ++y)
        for (int x = area[0]; x < area[0] + area[2]; ++x)
            ink += (client.at(x, y) & 0xFF) < 0x80;
    return ink;
}

long changedIn(const RgbImage& a, const RgbImage& b, const int (&area)[4])
{
    long changed = 0;
    for (int y = area[1]; y < area[1] + area[3]; ++y)
        for (int x = area[0]; x < area[0] + area[2]; ++x)
            changed += a.at(x, y) != b.at(x, y);
    return changed;
}

class FirstNightWindowTest : public ::testing::Test, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
    std::unique_ptr<Program> start(const std::string& program, const fs::path& folder)
    {
        markStarted();
        return std::make_unique<Program>((bin / program).string(), std::vector<std::string>{},
                                         std::map<std::string, std::string>{{"KELVANE_CAMERA", "sky"},
                                                                            {"DISPLAY", desktop.name()}},
                                         folder.string());
    }
    // The client area once it meets the condition, or as it is when the wait ends: a busy machine
    // may take a while to lay out and draw a label.
    RgbImage clientOnce(Window window, const std::function<bool(const RgbImage&)>& condition)
    {
        return desktop.grabClientWhen(window, 1020, 600, condition);
    }
};

using namespace testing::calibrate;

TEST_F(FirstNightWindowTest, CalibrateShowsItsFitAndSaysWhenASaveWentThrough)
{
    const fs::path folder = freshFolder("save");
    auto calibrate = start("kelvane-calibrate", folder);
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    ASSERT_TRUE(window) << calibrate->standardError();
    testing::grabOnceTheSkyShows(desktop, *window, 800, 600);

    const auto hasHint = [](const RgbImage& c) { return inkIn(c, CALIBRATE_READOUT) > 30 && inkIn(c, CALIBRATE_STATUS) > 30; };
    const RgbImage first = clientOnce(*window, hasHint);
    EXPECT_GT(inkIn(first, CALIBRATE_READOUT), 30);  // the natural fit is shown from the start
    click(*window, CLOCK_VISIBLE);
    click(*window, ROTATE_RIGHT);
    const RgbImage turned = clientOnce(*window, [&](const RgbImage& c) { return changedIn(first, c, CALIBRATE_READOUT) > 10; });
    EXPECT_GT(changedIn(first, turned, CALIBRATE_READOUT), 10);  // the angle's digits changed

    click(*window, SAVE);
    const long hintInk = inkIn(turned, CALIBRATE_STATUS);
    const RgbImage saved = clientOnce(*window, [&](const RgbImage& c) { return inkIn(c, CALIBRATE_STATUS) > hintInk + 50; });
    testing::writePng(saved, "/tmp/kelvane-calibrate-saved.png");
    // The status grows from a one-sentence hint to the saved note and the next step.
    EXPECT_GT(inkIn(saved, CALIBRATE_STATUS), inkIn(turned, CALIBRATE_STATUS) + 50);
    EXPECT_EQ(changedIn(turned, saved, CALIBRATE_READOUT), 0);
    closeAndExpectZero(*calibrate, *window);
    fs::remove_all(folder);
}

// The same file shown by both programs: Kelvane Calibrate after "Load Saved Fit" draws the picture
// the CPU reference draws for the saved fit, as Kelvane Main does.
TEST_F(FirstNightWindowTest, LoadSavedFitShowsWhatMainShows)
{
    const fs::path folder = freshFolder("load");
    std::ofstream(folder / SETTINGS_FILE, std::ios::binary) << "351\r\n351\r\n-20\r\n1\r\n";
    const RgbaImage mirror = testing::decodePngFile(folder / RETICLE_MIRROR_FILE);
    ASSERT_GT(mirror.width, 0);
    const ReticlePosition centre = centreReticle(351, 351);
    const testing::ReticleOnSky expected{&mirror, 351, 351, -20.0, centre.x, centre.y};

    for (const char* program : {"kelvane-calibrate", "kelvane-main"}) {
        auto running = start(program, folder);
        const auto window = desktop.findWindow(std::string(program) == "kelvane-main" ? "Kelvane Main" : "Kelvane Calibrate", 10s);
        ASSERT_TRUE(window) << running->standardError();
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
        if (std::string(program) == "kelvane-calibrate")
            click(*window, LOAD_SAVED_FIT);
        click(*window, CLOCK_VISIBLE);
        // Pixel centres within single precision of an edge may fall either way on the GPU.
        testing::SkyMatch match;
        desktop.grabClientWhen(*window, 800, 600, [&](const RgbImage& shown) {
            match = testing::bestSkyMatch(shown, framesSinceStart(), expected);
            return match.differing <= 200;
        });
        EXPECT_LE(match.differing, 200) << program << ", frame " << match.frame;
        closeAndExpectZero(*running, *window);
    }
    fs::remove_all(folder);
}

// With the mount's axis measured, Kelvane Main centres the clock on it: the reference drawing of the
// saved fit moved by the axis's offset from the picture's middle, to the nearest pixel. The axis's
// own small cross is the only other thing drawn.
TEST_F(FirstNightWindowTest, MainCentresTheClockOnTheMeasuredAxis)
{
    const fs::path folder = freshFolder("axis");
    std::ofstream(folder / SETTINGS_FILE, std::ios::binary) << "351\r\n351\r\n-20\r\n1\r\n";
    std::ofstream(folder / "Axis.cfg", std::ios::binary) << "470.4\n220.6\n0.1\n2026-12-15T21:00:00Z\n";
    const RgbaImage mirror = testing::decodePngFile(folder / RETICLE_MIRROR_FILE);
    ASSERT_GT(mirror.width, 0);
    const ReticlePosition centre = centreReticle(351, 351);
    const testing::ReticleOnSky expected{&mirror, 351, 351, -20.0, centre.x + 70, centre.y - 79};

    auto running = start("kelvane-main", folder);
    const auto window = desktop.findWindow("Kelvane Main", 10s);
    ASSERT_TRUE(window) << running->standardError();
    testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
    click(*window, CLOCK_VISIBLE);
    testing::SkyMatch match;
    desktop.grabClientWhen(*window, 800, 600, [&](const RgbImage& shown) {
        match = testing::bestSkyMatch(shown, framesSinceStart(), expected);
        return match.differing <= 250;
    });
    EXPECT_LE(match.differing, 250) << "frame " << match.frame;
    closeAndExpectZero(*running, *window);
    fs::remove_all(folder);
}

TEST_F(FirstNightWindowTest, MainSaysWhenThereIsNoSavedFit)
{
    struct Case {
        const char* name;
        const char* record;  // none: no Default.cfg
        bool noFitLine;
    } cases[] = {{"missing", nullptr, true}, {"empty", "", true}, {"fitted", "351\r\n351\r\n0\r\n0\r\n", false}};
    RgbImage noFit;
    RgbImage fitted;
    for (const Case& c : cases) {
        const fs::path folder = freshFolder(c.name);
        if (c.record)
            std::ofstream(folder / SETTINGS_FILE, std::ios::binary) << c.record;
        auto main = start("kelvane-main", folder);
        const auto window = desktop.findWindow("Kelvane Main", 10s);
        ASSERT_TRUE(window) << main->standardError();
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
        const RgbImage client = clientOnce(*window, [](const RgbImage& c) { return inkIn(c, MAIN_STATUS) > 50; });
        EXPECT_GT(inkIn(client, MAIN_STATUS), 50) << c.name;
        (c.noFitLine ? noFit : fitted) = client;
        testing::writePng(client, std::string("/tmp/kelvane-main-status-") + c.name + ".png");
        closeAndExpectZero(*main, *window);
        fs::remove_all(folder);
    }
    // A missing and an empty record say the same; a saved fit says something else.
    EXPECT_GT(changedIn(noFit, fitted, MAIN_STATUS), 100);
}

}  // namespace
}  // namespace kelvane
