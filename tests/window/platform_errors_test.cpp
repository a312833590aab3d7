// What the platform layer does when something under it fails: a wx assertion and a night shader
// the driver cannot build are each said once on standard error, and neither stops the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include "desktop.h"
#include "picture_compositor.h"
#include "platform/gl_screen_area.h"
#include "platform/wx_platform.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// wx starts once per process; the platform starts it, and ends it before the process exits. A
// connection of the test's own stays open meanwhile: Xvfb resets when its last client leaves, and
// refuses the next one while it does.
std::unique_ptr<testing::Desktop> heldOpen;
std::unique_ptr<WxPlatform> started;
WxPlatform& platform()
{
    if (!started)
        started = std::make_unique<WxPlatform>("platform-errors-test");
    return *started;
}
class PlatformEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        started.reset();
        heldOpen.reset();
    }
};
const auto* const platformEnvironment = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

class PlatformErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!heldOpen)
            heldOpen = std::make_unique<testing::Desktop>();
        if (!heldOpen->ok())
            GTEST_SKIP() << "no X display";
        platform();
    }
};

void failTheSameAssertion() { wxASSERT_MSG(1 + 1 == 3, "arithmetic has changed"); }

TEST_F(PlatformErrorsTest, AWxAssertionIsOneLineOnStandardErrorTheFirstTimeAndNoDialog)
{
    const size_t windowsBefore = wxTopLevelWindows.size();
    ::testing::internal::CaptureStderr();
    for (int pass = 0; pass < 3; ++pass)
        failTheSameAssertion();
    const int otherLine = __LINE__ + 1;
    wxFAIL_MSG("another assertion");
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = linesOf(said);

    ASSERT_EQ(lines.size(), 2u) << "one line for each distinct assertion, however often it fails:\n" << said;
    EXPECT_NE(lines[0].find("platform_errors_test.cpp:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("1 + 1 == 3"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("arithmetic has changed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("platform_errors_test.cpp:" + std::to_string(otherLine)), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("another assertion"), std::string::npos) << lines[1];
    EXPECT_EQ(wxTopLevelWindows.size(), windowsBefore) << "an assertion opened a window";
}

constexpr int AREA_WIDTH = 320;
constexpr int AREA_HEIGHT = 240;
const char* const TITLE = "Kelvane Night Without Shader";

// Red, green and blue each change across the picture, so that a picture shown in full colour, or
// red taken from the wrong pixel, differs from the expected one.
uint32_t pictureColour(int x, int y)
{
    return uint32_t(x * 255 / (AREA_WIDTH - 1)) << 16 | uint32_t(y * 255 / (AREA_HEIGHT - 1)) << 8 |
           uint32_t((x * 7 + y * 13) & 0xFF);
}

// As the shell hands the camera picture over: blue, green, red bytes, bottom row first.
std::vector<uint8_t> cameraPicture()
{
    std::vector<uint8_t> bgr(size_t(AREA_WIDTH) * AREA_HEIGHT * 3);
    for (int y = 0; y < AREA_HEIGHT; ++y) {
        for (int x = 0; x < AREA_WIDTH; ++x) {
            const uint32_t colour = pictureColour(x, y);
            uint8_t* p = &bgr[(size_t(AREA_HEIGHT - 1 - y) * AREA_WIDTH + x) * 3];
            p[0] = uint8_t(colour);
            p[1] = uint8_t(colour >> 8);
            p[2] = uint8_t(colour >> 16);
        }
    }
    return bgr;
}

// Pixels on the screen that are not the picture's brightness in red alone.
long notNightRed(const testing::RgbImage& shown)
{
    long unlike = 0;
    for (int y = 0; y < AREA_HEIGHT; ++y)
        for (int x = 0; x < AREA_WIDTH; ++x)
            unlike += shown.at(x, y) != nightRed(pictureColour(x, y));
    return unlike;
}

TEST_F(PlatformErrorsTest, NightModeWithoutItsShaderShowsThePictureRedOnceSaidSo)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, TITLE);
    frame->SetClientSize(AREA_WIDTH, AREA_HEIGHT);
    auto* area = new GlScreenArea(frame, AREA_WIDTH, AREA_HEIGHT, "void main() { this is not a shader }");
    frame->Show();
    const auto shownBy = std::chrono::steady_clock::now() + 5s;
    while (!area->IsShownOnScreen() && std::chrono::steady_clock::now() < shownBy) {
        if (!platform().dispatchOneMessage())
            std::this_thread::sleep_for(5ms);
    }
    // Xvfb's OpenGL runs on the CPU: allowed here, since what is tested is the fallback, not speed.
    if (!area->start(true)) {
        frame->Destroy();
        GTEST_SKIP() << "no direct OpenGL context on this display";
    }
    const std::vector<uint8_t> picture = cameraPicture();
    area->createCameraSprite(AREA_WIDTH, AREA_HEIGHT);
    area->setNightMode(true);
    EXPECT_FALSE(area->nightRedWithoutShader()) << "known only once a night present has tried the shader";

    ::testing::internal::CaptureStderr();
    for (int pass = 0; pass < 3; ++pass) {
        area->updateCameraSprite(picture.data(), AREA_WIDTH * 3);
        area->drawCameraSprite();
        area->present();
    }
    const std::vector<std::string> said = linesOf(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(said.size(), 1u) << "the shader is tried once, and its failure said once";
    EXPECT_NE(said[0].find("night-red shader does not compile"), std::string::npos) << said[0];
    EXPECT_TRUE(area->nightRedWithoutShader());

    testing::Desktop desktop;
    const auto window = desktop.findWindow(TITLE, 5s);
    ASSERT_TRUE(window);
    long unlike = -1;
    testing::RgbImage shown;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (unlike != 0 && std::chrono::steady_clock::now() < deadline) {
        while (platform().dispatchOneMessage()) {
        }
        shown = desktop.grabClient(*window, AREA_WIDTH, AREA_HEIGHT);
        unlike = notNightRed(shown);
        if (unlike != 0)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(unlike, 0) << "pixels not shown as the picture's brightness in red; the middle one is "
                         << std::hex << shown.at(AREA_WIDTH / 2, AREA_HEIGHT / 2);

    area->setNightMode(false);
    EXPECT_FALSE(area->nightRedWithoutShader()) << "by day nothing is missing";
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

}  // namespace
}  // namespace kelvane
