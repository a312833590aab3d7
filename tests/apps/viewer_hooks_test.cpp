#include "viewer_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "recording_platform.h"
#include "settings.h"
#include "working_folder.h"

namespace kelvane {
namespace {

using testing::RecordingPlatform;
using testing::WorkingFolder;

class NoShell : public Shell {
public:
    void startTrailRecording() override { FAIL() << "Kelvane Main never records trails"; }
    std::optional<std::chrono::system_clock::time_point> cameraStalledSince() const override { return stalledSince; }
    std::optional<std::chrono::system_clock::time_point> stalledSince;
};

class ViewerTest : public ::testing::Test {
protected:
    void start()
    {
        hooks.addControls(platform);
        hooks.setUpReticle();
    }
    void pass(const PolledEvent& event = PolledEvent::nothing()) { hooks.handleFrameEvent(event, shell); }
    long count(const std::string& entry) const { return std::count(platform.log.begin(), platform.log.end(), entry); }
    void saved(const char* record)
    {
        std::ofstream(SETTINGS_FILE, std::ios::binary) << record;
    }

    WorkingFolder folder;
    RecordingPlatform platform;
    ViewerHooks hooks{platform};
    NoShell shell;
};

TEST_F(ViewerTest, HasItsTitleItsCheckBoxesAndThePictureSizedArea)
{
    hooks.addControls(platform);
    EXPECT_EQ(platform.log, (std::vector<std::string>{"checkBox 10 Polar Clock Visible", "textLine 41 ",
                                                      "checkBox 40 Night Mode"}));
    EXPECT_EQ(hooks.windowTitle(), "Kelvane Main");
    EXPECT_EQ(hooks.screenAreaSize().width, 800);
    EXPECT_EQ(hooks.screenAreaSize().height, 600);
}

TEST_F(ViewerTest, AppliesTheSavedFitCentredByTheSavedSize)
{
    folder.pictures(401, 401, 201, 101);
    saved("301\r\n301\r\n90\r\n1\r\n");
    start();
    EXPECT_EQ(count("uploadReticleTexture 201x101"), 1);  // the mirror picture
    EXPECT_EQ(std::tie(hooks.state().x, hooks.state().y), std::make_tuple(249, 149));

    pass();
    EXPECT_EQ(count("drawReticleQuad"), 0);  // the box starts unchecked
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    pass(PolledEvent::control(ID_CLOCK_VISIBLE));
    ASSERT_EQ(count("drawReticleQuad"), 1);
    // 301 x 301 about (399.5, 299.5), turned a quarter clockwise: the image's top-left corner is
    // now at the top right.
    const Quad& q = platform.lastQuad;
    EXPECT_NEAR(q.x[0], 550.0, 1e-3);
    EXPECT_NEAR(q.y[0], 149.0, 1e-3);
    EXPECT_NEAR(q.x[2], 249.0, 1e-3);
    EXPECT_NEAR(q.y[2], 450.0, 1e-3);

    platform.checkBoxes[ID_CLOCK_VISIBLE] = 0;
    pass();
    EXPECT_EQ(count("drawReticleQuad"), 1);
}

TEST_F(ViewerTest, WithoutASettingsFileLeavesAnEmptyOneAndShowsNothing)
{
    folder.pictures(401, 401, 201, 101);
    start();
    EXPECT_TRUE(std::filesystem::exists(SETTINGS_FILE));
    EXPECT_EQ(std::filesystem::file_size(SETTINGS_FILE), 0u);
    EXPECT_EQ(count("uploadReticleTexture 401x401"), 1);
    EXPECT_EQ(std::tie(hooks.state().x, hooks.state().y), std::make_tuple(400, 300));
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    pass();
    EXPECT_EQ(count("drawReticleQuad"), 0);  // a 0 x 0 reticle
}

TEST_F(ViewerTest, MinusOneTakesTheNaturalSizeWhileTheCentringUsesMinusOne)
{
    folder.pictures(401, 401, 201, 101);
    saved("-1\r\n50\r\n0\r\n0\r\n");
    start();
    EXPECT_EQ(hooks.state().x, 401);
    platform.checkBoxes[ID_CLOCK_VISIBLE] = 1;
    pass();
    const Quad& q = platform.lastQuad;
    EXPECT_NEAR(q.x[1] - q.x[0], 401.0, 1e-3);
    EXPECT_NEAR(q.y[3] - q.y[0], 50.0, 1e-3);
}

}  // namespace
}  // namespace kelvane
