// Kelvane Calibrate and Kelvane Main end to end on the simulated sky, driven with the mouse as a
// user drives them: the calibration saved by one is what the other shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "desktop.h"
#include "program_driver.h"
#include "working_folders.h"
#include "png_image.h"
#include "reticle.h"
#include "settings.h"
#include "sky.h"
#include "sky_match.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Desktop;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;
constexpr uint32_t TRAIL_KEY = 0x404040;

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path freshFolder(const std::string& name, bool withPictures)
{
    return testing::freshWorkingFolder("kelvane-apps", name, withPictures ? bin : fs::path());
}

// Brighter than the trail key, blue first, as the trail recording compares.
bool aboveKey(uint32_t rgb) { return ((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF)) > TRAIL_KEY; }

class AppsWindowTest : public ::testing::Test, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }

    std::unique_ptr<Program> start(const std::string& program, const fs::path& folder,
                                   const std::vector<std::string>& arguments = {})
    {
        markStarted();
        return std::make_unique<Program>((bin / program).string(), arguments,
                                         std::map<std::string, std::string>{{"KELVANE_CAMERA", "sky"},
                                                                            {"DISPLAY", desktop.name()}},
                                         folder.string());
    }

    // How far the picture is from the sky alone, once it shows just that or when the wait ends.
    // Matching against every frame since the start is slow when nothing matches, so each picture
    // is matched once.
    long skyAloneDiffering(Window window)
    {
        long differing = -1;
        desktop.grabClientWhen(window, 800, 600, [&](const RgbImage& client) {
            differing = testing::bestSkyMatch(client, framesSinceStart()).differing;
            return differing == 0;
        });
        return differing;
    }
};

using namespace testing::calibrate;

// Pixels of START RECORD's caption that differ between two grabs of Kelvane Calibrate's client area.
long startRecordCaptionChange(const RgbImage& before, const RgbImage& after)
{
    long changed = 0;
    for (int y = START_RECORD[1] - 8; y < START_RECORD[1] + 8; ++y)
        for (int x = START_RECORD[0] - 43; x < START_RECORD[0] + 43; ++x)
            changed += before.at(x, y) != after.at(x, y);
    return changed;
}

TEST_F(AppsWindowTest, ACalibrationSavedInCalibrateIsWhatMainShows)
{
    const fs::path folder = freshFolder("calibration", true);
    const fs::path settings = folder / "Default.cfg";
    const RgbaImage mirror = testing::decodePngFile(folder / RETICLE_MIRROR_FILE);
    ASSERT_GT(mirror.width, 0) << "the reticle pictures are missing from " << bin / "Pics";

    {
        auto calibrate = start("kelvane-calibrate", folder);
        const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
        ASSERT_TRUE(window) << calibrate->standardError();
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);

        // Before the reticle shows: the screen area's extra column is black from top to bottom.
        const RgbImage before = desktop.grabClient(*window, 1020, 600);
        long litInColumn = 0;
        for (int y = 0; y < 600; ++y)
            litInColumn += before.at(800, y) != 0;
        EXPECT_EQ(litInColumn, 0);

        click(*window, CLOCK_VISIBLE);
        click(*window, ROTATE_RIGHT, 2);
        click(*window, MOVE_RIGHT);
        click(*window, GROW, 3);
        click(*window, MIRROR);
        click(*window, SAVE);

        const std::string expected = std::to_string(mirror.width + 3) + "\r\n" + std::to_string(mirror.height + 3) +
                                     "\r\n2\r\n1\r\n";
        for (int attempt = 0; attempt < 50 && bytesOf(settings) != expected; ++attempt)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(bytesOf(settings), expected);
        testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-calibrate-fitted.png");
        closeAndExpectZero(*calibrate, *window);
    }

    const Settings saved{mirror.width + 3, mirror.height + 3, 2, 1};
    const ReticlePosition centre = centreReticle(saved.width, saved.height);
    {
        auto main = start("kelvane-main", folder);
        const auto window = desktop.findWindow("Kelvane Main", 10s);
        ASSERT_TRUE(window) << main->standardError();
        testing::grabOnceTheSkyShows(desktop, *window, 800, 600);

        click(*window, CLOCK_VISIBLE);  // "Polar Clock Visible"
        // At 2 degrees a few pixel centres lie so close to an edge or a texel boundary that
        // single-precision interpolation on the GPU may fall the other way.
        testing::SkyMatch shown;
        desktop.grabClientWhen(*window, 800, 600, [&](const RgbImage& client) {
            shown = testing::bestSkyMatch(client, framesSinceStart(),
                                          {&mirror, saved.width, saved.height, double(saved.angle), centre.x, centre.y});
            return shown.differing <= 200;
        });
        testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-main-reticle.png");
        EXPECT_LE(shown.differing, 200) << "frame " << shown.frame;

        click(*window, CLOCK_VISIBLE);
        EXPECT_EQ(skyAloneDiffering(*window), 0);
        closeAndExpectZero(*main, *window);
    }
    fs::remove_all(folder);
}

// Fitting a clock of 400 pixels down to 200 must not take 200 clicks, yet a click must stay one step.
TEST_F(AppsWindowTest, AHeldResizeButtonRepeatsAndAClickAfterItStillStepsOnce)
{
    const fs::path folder = freshFolder("held-button", true);
    const fs::path settings = folder / "Default.cfg";
    const RgbaImage natural = testing::decodePngFile(folder / RETICLE_FILE);
    ASSERT_GT(natural.width, 0) << "the reticle pictures are missing from " << bin / "Pics";
    auto calibrate = start("kelvane-calibrate", folder);
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    ASSERT_TRUE(window) << calibrate->standardError();
    testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
    click(*window, CLOCK_VISIBLE);

    // The saved width once a save has written a record, or -1.
    const auto savedWidth = [&] {
        Settings saved{};
        std::ifstream in(settings, std::ios::binary);
        if (!(in >> saved.width >> saved.height >> saved.angle >> saved.mirrored))
            return -1;
        EXPECT_EQ(saved.height - natural.height, saved.width - natural.width) << "the size keeps the picture's shape";
        EXPECT_EQ(saved.angle, 0);
        EXPECT_EQ(saved.mirrored, 0);
        return int(saved.width);
    };

    desktop.hold(*window, GROW[0], GROW[1], 2000ms);
    click(*window, SAVE);
    int afterHold = -1;
    ASSERT_TRUE(testing::waitUntil([&] { return (afterHold = savedWidth()) > 0; })) << calibrate->standardError();
    EXPECT_GE(afterHold - natural.width, 20) << "held for 2 s";

    click(*window, GROW);
    click(*window, SAVE);
    int afterClick = -1;
    EXPECT_TRUE(testing::waitUntil([&] { return (afterClick = savedWidth()) != afterHold; }));
    EXPECT_EQ(afterClick, afterHold + 1);
    testing::writePng(desktop.grabClient(*window, 1020, 600), "/tmp/kelvane-calibrate-held-grow.png");
    closeAndExpectZero(*calibrate, *window);
    fs::remove_all(folder);
}

TEST_F(AppsWindowTest, StartRecordFreezesThePictureAndStarsDrawTrails)
{
    const fs::path folder = freshFolder("trails", true);
    auto calibrate = start("kelvane-calibrate", folder);
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    ASSERT_TRUE(window) << calibrate->standardError();
    testing::grabOnceTheSkyShows(desktop, *window, 800, 600);

    // A single sky frame has a few bright pixels; seconds of trails have many more.
    std::vector<uint32_t> frame(800 * 600);
    SkyRenderer(800, 600).render(0, frame.data());
    const long brightInFrame = std::count_if(frame.begin(), frame.end(), [](uint32_t w) { return aboveKey(w & 0xFFFFFF); });
    const auto brightOn = [](const RgbImage& client) {
        long bright = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                bright += aboveKey(client.at(x, y));
        return bright;
    };

    const RgbImage panelBefore = desktop.grabClient(*window, 1020, 600);
    click(*window, START_RECORD);
    const RgbImage after = desktop.grabClientWhen(*window, 1020, 600, [&](const RgbImage& client) {
        return startRecordCaptionChange(panelBefore, client) > 20 && brightOn(client) > 3 * brightInFrame;
    });
    testing::writePng(after, "/tmp/kelvane-calibrate-trails.png");

    EXPECT_GT(startRecordCaptionChange(panelBefore, after), 20);
    const long brightOnScreen = brightOn(after);
    EXPECT_GT(brightOnScreen, 3 * brightInFrame) << "bright pixels: " << brightOnScreen << " on screen, "
                                                 << brightInFrame << " in one frame";
    closeAndExpectZero(*calibrate, *window);
    fs::remove_all(folder);
}

TEST_F(AppsWindowTest, ShiftTabFromTheFirstControlWrapsToTheLastControlsAndSpacePressesStartRecord)
{
    const fs::path folder = freshFolder("keyboard", true);
    auto calibrate = start("kelvane-calibrate", folder);
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    ASSERT_TRUE(window) << calibrate->standardError();
    const RgbImage before = testing::grabOnceTheSkyShows(desktop, *window, 1020, 600);

    // The focus starts on the first control; backwards it wraps to the last ones (Night Mode, Save
    // Picture, then START RECORD), not to the picture.
    desktop.key(*window, "shift+Tab sleep 0.3 key shift+Tab sleep 0.3 key shift+Tab sleep 0.3 key space");
    const RgbImage after = desktop.grabClientWhen(
        *window, 1020, 600, [&](const RgbImage& client) { return startRecordCaptionChange(before, client) > 20; });
    EXPECT_GT(startRecordCaptionChange(before, after), 20);
    closeAndExpectZero(*calibrate, *window);
    fs::remove_all(folder);
}

TEST_F(AppsWindowTest, MainInAnEmptyFolderRunsAndLeavesAnEmptySettingsFile)
{
    const fs::path folder = freshFolder("empty", false);
    auto main = start("kelvane-main", folder);
    const auto window = desktop.findWindow("Kelvane Main", 10s);
    ASSERT_TRUE(window) << main->standardError();
    // Asked while the program is still starting, a close waits for the start to end: the close is
    // asked of a running program, which is what a user closes.
    testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
    click(*window, CLOCK_VISIBLE);
    closeAndExpectZero(*main, *window);
    ASSERT_TRUE(fs::exists(folder / "Default.cfg"));
    EXPECT_EQ(fs::file_size(folder / "Default.cfg"), 0u);
    fs::remove_all(folder);
}

// Picture pixels with any green or blue, and picture pixels with any light at all.
struct PictureColours {
    long greenOrBlue = 0;
    long lit = 0;
};

PictureColours pictureColours(const RgbImage& client)
{
    PictureColours colours;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const uint32_t rgb = client.at(x, y);
            colours.greenOrBlue += (rgb & 0xFFFF) != 0;
            colours.lit += rgb != 0;
        }
    return colours;
}

// Panel pixels (right of the picture) that differ between two grabs.
long panelChange(const RgbImage& a, const RgbImage& b)
{
    long changed = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 801; x < 1020; ++x)
            changed += a.at(x, y) != b.at(x, y);
    return changed;
}

bool darkPanel(const RgbImage& client)
{
    const uint32_t panel = client.at(1015, 595);
    return (panel & 0xFFFF) == 0 && (panel >> 16) < 0x30;
}

struct ProgramWindow {
    const char* program;
    const char* title;
};
const ProgramWindow BOTH_PROGRAMS[] = {{"kelvane-calibrate", "Kelvane Calibrate"}, {"kelvane-main", "Kelvane Main"}};

TEST_F(AppsWindowTest, NightModeShowsOnlyRedWhileCheckedAndUncheckedEverythingIsAsBefore)
{
    for (const ProgramWindow& p : BOTH_PROGRAMS) {
        SCOPED_TRACE(p.title);
        const fs::path folder = freshFolder("night", true);
        auto program = start(p.program, folder);
        const auto window = desktop.findWindow(p.title, 10s);
        ASSERT_TRUE(window) << program->standardError();
        RgbImage before = testing::grabOnceTheSkyShows(desktop, *window, 1020, 600);
        // On a loaded machine the panel may still be painting its lines: compare against it once
        // it holds still.
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::this_thread::sleep_for(250ms);
            RgbImage again = desktop.grabClient(*window, 1020, 600);
            const bool steady = panelChange(before, again) == 0;
            before = std::move(again);
            if (steady)
                break;
        }
        EXPECT_GT(pictureColours(before).greenOrBlue, 1000) << "the sky in its own colours";

        click(*window, NIGHT_MODE);
        // Both the panel and the picture turn: the wait is for the picture's colours to go as well.
        const RgbImage night = desktop.grabClientWhen(*window, 1020, 600, [](const RgbImage& client) {
            return darkPanel(client) && pictureColours(client).greenOrBlue == 0;
        });
        testing::writePng(night, std::string("/tmp/") + p.program + "-night.png");
        const PictureColours red = pictureColours(night);
        EXPECT_EQ(red.greenOrBlue, 0) << "picture pixels with green or blue in night mode";
        EXPECT_GT(red.lit, 1000) << "the stars still show, in red";
        EXPECT_TRUE(darkPanel(night)) << "the panel is dark: " << std::hex << night.at(1015, 595);

        click(*window, NIGHT_MODE);
        // The pointer leaves the box, which the theme draws lighter while the pointer is over it.
        const int picture[] = {400, 300};
        click(*window, picture);
        const RgbImage after = desktop.grabClientWhen(*window, 1020, 600, [&](const RgbImage& client) {
            return panelChange(before, client) == 0 && pictureColours(client).greenOrBlue > 1000;
        });
        EXPECT_EQ(panelChange(before, after), 0) << "the panel after night mode differs from the panel before";
        EXPECT_EQ(skyAloneDiffering(*window), 0) << "the sky in its own colours again";
        closeAndExpectZero(*program, *window);
        fs::remove_all(folder);
    }
}

TEST_F(AppsWindowTest, StartedWithNightTheBoxIsCheckedFromTheFirstPicture)
{
    for (const ProgramWindow& p : BOTH_PROGRAMS) {
        SCOPED_TRACE(p.title);
        const fs::path folder = freshFolder("night-start", true);
        auto program = start(p.program, folder, {"--night"});
        const auto window = desktop.findWindow(p.title, 10s);
        ASSERT_TRUE(window) << program->standardError();
        const RgbImage night = testing::grabOnceTheSkyShows(desktop, *window, 1020, 600);
        EXPECT_EQ(pictureColours(night).greenOrBlue, 0);
        EXPECT_GT(pictureColours(night).lit, 1000);

        EXPECT_TRUE(darkPanel(night));
        click(*window, NIGHT_MODE);  // a checked box unchecks: the colours come back
        desktop.grabClientWhen(*window, 1020, 600, [](const RgbImage& client) {
            return !darkPanel(client) && pictureColours(client).greenOrBlue > 1000;
        });
        EXPECT_EQ(skyAloneDiffering(*window), 0);
        closeAndExpectZero(*program, *window);
        fs::remove_all(folder);
    }
}

TEST_F(AppsWindowTest, SavePictureKeepsThePictureAsShownInTheWorkingFolder)
{
    const fs::path folder = freshFolder("save-picture", true);
    auto calibrate = start("kelvane-calibrate", folder);
    const auto window = desktop.findWindow("Kelvane Calibrate", 10s);
    ASSERT_TRUE(window) << calibrate->standardError();
    const RgbImage beforeRecording = testing::grabOnceTheSkyShows(desktop, *window, 1020, 600);
    click(*window, CLOCK_VISIBLE);
    click(*window, START_RECORD);
    desktop.grabClientWhen(*window, 1020, 600, [&](const RgbImage& client) {
        return startRecordCaptionChange(beforeRecording, client) > 20;
    });
    std::this_thread::sleep_for(1s);
    click(*window, SAVE_PICTURE);

    // The file is whole once it decodes; a loaded machine may take a while to get there.
    std::vector<fs::path> saved;
    RgbaImage picture;
    for (int attempt = 0; attempt < 50 && picture.width == 0; ++attempt) {
        std::this_thread::sleep_for(100ms);
        saved.clear();
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("kelvane-") && entry.path().extension() == ".png")
                saved.push_back(entry.path());
        if (saved.size() == 1)
            picture = testing::decodePngFile(saved[0]);
    }
    // Trails only grow while recording, so whatever is bright in the saved picture is still bright.
    const RgbImage shown = desktop.grabClient(*window, 1020, 600);
    testing::writePng(shown, "/tmp/kelvane-calibrate-saved-picture.png");
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(picture.width, 800);
    ASSERT_EQ(picture.height, 600);
    const ReticlePosition reticleBox = centreReticle(401, 401);  // the shipped picture, centred
    long reticleRed = 0;
    long brighterThanShown = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const uint8_t* p = &picture.pixels[(size_t(y) * 800 + x) * 4];
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            reticleRed += p[0] > 0xC0 && p[1] < 0x40 && p[2] < 0x40;
            // Under the reticle a trail that changed shade may blend either side of the key.
            const bool underReticle = x >= reticleBox.x && x < reticleBox.x + 401 && y >= reticleBox.y &&
                                      y < reticleBox.y + 401;
            brighterThanShown += !underReticle && aboveKey(rgb) && !aboveKey(shown.at(x, y));
        }
    EXPECT_GT(reticleRed, 100) << "the reticle is in the saved picture";
    EXPECT_EQ(brighterThanShown, 0) << "a trail in the saved picture that the screen does not show";
    closeAndExpectZero(*calibrate, *window);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
