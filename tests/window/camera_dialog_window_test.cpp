// Camera... in Kelvane Main on a faint simulated sky: the dialog's exposure slider, moved with the
// keyboard as a user may, brings out the stars the short exposure hid, and the choice is kept in
// Camera.cfg. Judged by the stars on the screen and by the file, not by what the dialog says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop.h"
#include "program_driver.h"
#include "working_folders.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;
using testing::RgbImage;

const fs::path bin = KELVANE_BIN_DIR;
constexpr int CAMERA_BUTTON[] = {962, 580};
// The keys of the sky whose stars only a longer exposure shows.
constexpr const char* FAINT_SKY = "sky speed=10 limit=6.5 noise=6";

// Star images on the picture's upper two thirds (the dialog opens over its bottom left corner):
// pixels brighter than any noise that are the brightest of their 5 x 5.
int starsOn(const RgbImage& client)
{
    const auto green = [&](int x, int y) { return int(client.at(x, y) >> 8 & 0xFF); };
    int stars = 0;
    for (int y = 2; y < 400; ++y)
        for (int x = 2; x < 798; ++x) {
            const int level = green(x, y);
            if (level < 160)
                continue;
            bool brightest = true;
            for (int dy = -2; dy <= 2 && brightest; ++dy)
                for (int dx = -2; dx <= 2 && brightest; ++dx)
                    brightest = (dx == 0 && dy == 0) || green(x + dx, y + dy) < level ||
                                (green(x + dx, y + dy) == level && (dy > 0 || (dy == 0 && dx > 0)));
            stars += brightest;
        }
    return stars;
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CameraDialogWindowTest : public ::testing::Test, protected testing::ProgramDriver {
protected:
    void SetUp() override
    {
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
};

TEST_F(CameraDialogWindowTest, TheLongestExposureBringsOutTheFaintStarsAndIsKeptForTheCamera)
{
    const fs::path folder = testing::freshWorkingFolder("kelvane-camera-dialog", "exposure", bin);
    markStarted();
    Program main((bin / "kelvane-main").string(), {}, {{"KELVANE_CAMERA", FAINT_SKY}, {"DISPLAY", desktop.name()}},
                 folder.string());
    const auto window = desktop.findWindow("Kelvane Main", 10s);
    ASSERT_TRUE(window) << main.standardError();
    const RgbImage before = desktop.grabClientWhen(*window, 1020, 600, [](const RgbImage& client) { return starsOn(client) > 0; });
    const int starsBefore = starsOn(before);
    ASSERT_GT(starsBefore, 0);

    click(*window, CAMERA_BUTTON);
    const auto dialog = desktop.findWindow("Camera: Simulated night sky", 10s);
    ASSERT_TRUE(dialog) << main.standardError();
    // The focus starts on the automatic exposure's box; the exposure's slider is the next stop.
    desktop.key(*dialog, "Tab sleep 0.3 key End");
    int starsAfter = 0;
    const RgbImage after = desktop.grabClientWhen(*window, 1020, 600, [&](const RgbImage& client) {
        starsAfter = starsOn(client);
        return starsAfter > 4 * starsBefore;
    });
    testing::writePng(after, "/tmp/kelvane-main-camera-dialog.png");
    EXPECT_GT(starsAfter, 4 * starsBefore) << starsBefore << " stars before";
    EXPECT_NE(fileText(folder / "Camera.cfg").find("Simulated night sky\t\texposure_ms\t1000\n"), std::string::npos)
        << fileText(folder / "Camera.cfg");
    closeAndExpectZero(main, *window);

    // The next start on the same camera opens with the kept exposure.
    Program again((bin / "kelvane-main").string(), {}, {{"KELVANE_CAMERA", FAINT_SKY}, {"DISPLAY", desktop.name()}},
                  folder.string());
    const auto second = desktop.findWindow("Kelvane Main", 10s);
    ASSERT_TRUE(second) << again.standardError();
    int starsAtStart = 0;
    desktop.grabClientWhen(*second, 1020, 600, [&](const RgbImage& client) {
        starsAtStart = starsOn(client);
        return starsAtStart > 4 * starsBefore;
    });
    EXPECT_GT(starsAtStart, 4 * starsBefore);
    closeAndExpectZero(again, *second);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
