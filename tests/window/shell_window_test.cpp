// The shell in a real window on the simulated sky: what the screen shows, the start-up failures and
// the close request, seen from outside as a user would see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "desktop.h"
#include "sky.h"
#include "sky_match.h"
#include "working_folders.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Desktop;
using testing::Program;
using testing::RgbImage;
using testing::VirtualScreen;

// Runs the demo as a separate process and judges it by grabbed pixels, window titles, exit code
// and standard error. The fixture holds the X connection, and the parameterised suites reuse it
// for cameras that stall and for start-ups that fail. Picture tests wait for the sky to appear,
// then search backwards through rendered frames for an exact match. A normal run must outlast its
// checks and exit with 0 after a close request, while a failed start must exit with 1.
const std::string demo = std::string(KELVANE_BIN_DIR) + "/kelvane-shell-demo";
const std::string title = "Kelvane Shell";

fs::path freshFolder(const std::string& name) { return testing::freshWorkingFolder("kelvane-window", name); }

// The frame number whose sky picture the screen shows, if any shows exactly.
std::optional<int64_t> matchingSkyFrame(const RgbImage& screen, int64_t lastCandidate)
{
    // The renderer and buffer are made once and reused, since a search may render many candidates
    // of 480,000 pixels each.
    SkyRenderer sky(800, 600);
    std::vector<uint32_t> frame(800 * 600);
    // From the newest down: the frame shown is one of the newest.
    for (int64_t n = lastCandidate; n >= 0; --n) {
        sky.render(n, frame.data());
        bool same = true;
        // The match is exact, with no tolerance: one differing pixel rejects the frame and ends
        // both loops. The mask drops the top byte of the rendered pixel, so only its 24 colour
        // bits count.
        for (int y = 0; y < 600 && same; ++y)
            for (int x = 0; x < 800 && same; ++x)
                same = (frame[size_t(y) * 800 + x] & 0xFFFFFF) == screen.at(x, y);
        if (same)
            return n;
    }
    return std::nullopt;
}

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so tests on this fixture, derived
        // ones included, may use desktop without checking it again.
        if (!desktop.ok())
            GTEST_SKIP() << "no X display";
    }
    Desktop desktop;
};

TEST_F(ShellWindowTest, ShowsTheCameraPictureUprightPixelForPixelAndClosesOnRequest)
{
    const auto started = std::chrono::steady_clock::now();
    Program program(demo, {}, {{"KELVANE_CAMERA", "sky"}, {"DISPLAY", desktop.name()}}, "/tmp");
    const auto window = desktop.findWindow(title, 10s);
    ASSERT_TRUE(window) << program.standardError();
    // The grab is retried for about ten seconds at most and the last one is returned even if no
    // sky appeared, so the match below is the real check.
    const RgbImage screen = testing::grabOnceTheSkyShows(desktop, *window, 800, 600);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Elapsed time bounds the search at 30 frames a second, plus 30 frames of margin: after 2.5
    // seconds it starts at 75 + 30 = 105 and goes down to 0.
    const auto frame = matchingSkyFrame(screen, int64_t(seconds * 30) + 30);
    if (!frame)
        testing::writePng(screen, "/tmp/kelvane-shell-window-mismatch.png");
    // A mismatch is not fatal here, so the close request below is still tested.
    EXPECT_TRUE(frame) << "the window shows no simulated sky frame exactly; see /tmp/kelvane-shell-window-mismatch.png";

    const auto closeRequested = std::chrono::steady_clock::now();
    desktop.requestClose(*window);
    EXPECT_EQ(program.waitForExit(5s), 0);
    // Waiting up to 5 seconds but allowing only 1 tells a slow exit from one that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - closeRequested, 1s);
}

TEST_F(ShellWindowTest, AWiderScreenAreaLeavesABlackColumnRightOfThePicture)
{
    Program program(demo, {"wide"}, {{"KELVANE_CAMERA", "sky"}, {"DISPLAY", desktop.name()}}, "/tmp");
    const auto window = desktop.findWindow(title, 10s);
    ASSERT_TRUE(window) << program.standardError();
    // The grab is one column wider than the 800-pixel picture, so x = 800 is the first column
    // outside it and x = 799 the last inside.
    const RgbImage screen = testing::grabOnceTheSkyShows(desktop, *window, 801, 600);
    int litInColumn = 0;
    int litInPicture = 0;
    for (int y = 0; y < 600; ++y) {
        litInColumn += screen.at(800, y) != 0;
        litInPicture += screen.at(799, y) != 0;
    }
    EXPECT_EQ(litInColumn, 0);
    // Without this check, a window that stayed black would pass the test above it.
    EXPECT_GT(litInPicture, 300);  // the sky's noise lights most of the picture's last column
    desktop.requestClose(*window);
    EXPECT_EQ(program.waitForExit(5s), 0);
}

struct TroubledCamera {
    const char* name;
    const char* source;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. It makes failure messages show the case name rather than raw bytes.
void PrintTo(const TroubledCamera& camera, std::ostream* out) { *out << camera.name; }

class TroubledCameraWindowTest : public ShellWindowTest, public ::testing::WithParamInterface<TroubledCamera> {};

TEST_P(TroubledCameraWindowTest, TheWindowStillClosesPromptlyOnRequest)
{
    Program program(demo, {}, {{"KELVANE_CAMERA", GetParam().source}, {"DISPLAY", desktop.name()}}, "/tmp");
    const auto window = desktop.findWindow(title, 10s);
    ASSERT_TRUE(window) << program.standardError();
    // The source with 30 buffers at 30 frames a second ends after about one second, which leaves
    // some two seconds in which the program must survive without new frames.
    std::this_thread::sleep_for(3s);  // well past the last frame of a source that stops
    // An empty result means the process is still running; an exit with any code, even 0, fails
    // here.
    EXPECT_FALSE(program.waitForExit(0ms)) << program.standardError();

    const auto closeRequested = std::chrono::steady_clock::now();
    desktop.requestClose(*window);
    EXPECT_EQ(program.waitForExit(5s), 0) << program.standardError();
    EXPECT_LT(std::chrono::steady_clock::now() - closeRequested, 1s);
}

// The last argument turns each name into part of the test's name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Shell, TroubledCameraWindowTest,
    ::testing::Values(
        TroubledCamera{"StopsAfterASecond", "videotestsrc num-buffers=30 ! video/x-raw,framerate=30/1"},
        TroubledCamera{"TwoFramesASecond", "videotestsrc ! video/x-raw,framerate=2/1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartUpFailure {
    const char* name;
    const char* boxTitle;
    const char* camera;  // KELVANE_CAMERA, or nullptr to leave it unset
    bool withoutLibrary;
    bool withoutGlx;
    const char* reasonOnStandardError;  // the box's text is fixed; the reason goes here
};

void PrintTo(const StartUpFailure& failure, std::ostream* out) { *out << failure.name; }

class StartUpFailureWindowTest : public ShellWindowTest, public ::testing::WithParamInterface<StartUpFailure> {};

TEST_P(StartUpFailureWindowTest, ShowsItsBoxAndNoWindowThenEndsWithOne)
{
    const StartUpFailure& failure = GetParam();
    // Declared outside the if and before screen and run, so that the server object outlives both:
    // locals are destroyed in reverse order.
    std::optional<VirtualScreen> ownScreen;
    std::string display = desktop.name();
    if (failure.withoutGlx) {
        ownScreen.emplace(std::vector<std::string>{"-extension", "GLX"});
        ASSERT_TRUE(ownScreen->ok());
        display = ownScreen->display();
    }
    // Box and window are looked up on the display the program was given, which in the case without
    // GLX is not the fixture's.
    Desktop screen(display.c_str());
    ASSERT_TRUE(screen.ok());

    const fs::path folder = freshFolder(failure.name);
    std::string program = demo;
    // The program runs as a copy in its own folder, away from whatever lies beside the built one.
    if (failure.withoutLibrary) {
        program = (folder / "kelvane-shell-demo").string();
        fs::copy_file(demo, program);
    }
    std::map<std::string, std::string> environment = {{"DISPLAY", display}};
    if (failure.withoutLibrary)
        environment["LD_LIBRARY_PATH"] = "";  // the sanitizer run points it at the build's library
    // Building a std::string from a null pointer is undefined, so a null camera adds no entry at
    // all.
    if (failure.camera)
        environment["KELVANE_CAMERA"] = failure.camera;
    Program run(program, {}, environment, folder.string());

    const auto box = screen.findWindow(failure.boxTitle, 10s);
    ASSERT_TRUE(box) << run.standardError();
    // Saved before the checks that follow, so a picture of each case exists even when they fail.
    testing::writePng(screen.grab(0, 0, 1280, 1024), "/tmp/kelvane-startup-" + std::string(failure.name) + ".png");
    EXPECT_FALSE(screen.hasWindow(title));
    EXPECT_FALSE(run.waitForExit(300ms)) << "the box must wait for the user";

    // Return dismisses the box, and only then may the process end, with code 1.
    screen.key(*box, "Return");
    EXPECT_EQ(run.waitForExit(5s), 1);
    EXPECT_FALSE(screen.hasWindow(title));
    EXPECT_NE(run.standardError().find(failure.reasonOnStandardError), std::string::npos) << run.standardError();
    fs::remove_all(folder);
}

// The two flags are withoutLibrary, then withoutGlx: NoGlx sets the second, so it alone starts a
// server with the GLX extension turned off.
INSTANTIATE_TEST_SUITE_P(
    Shell, StartUpFailureWindowTest,
    ::testing::Values(StartUpFailure{"NoCaptureLibrary", "Error", "sky", true, false, ""},
                      StartUpFailure{"NoCamera", "Error", nullptr, false, false, ""},
                      StartUpFailure{"NoGlx", "Error", "sky", false, true, ""},
                      StartUpFailure{"CameraRefusesToStart", "ERROR", "no-such-gstreamer-element", false, false,
                                     "device 0 did not start: no element \"no-such-gstreamer-element\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Over ssh -X the X server's OpenGL is indirect: OpenGL 1.4 without framebuffer objects. The program
// finds that out at start-up and draws another way, rather than dying of an X error.
TEST_F(ShellWindowTest, AnIndirectOpenGlDisplayStillShowsTheSky)
{
    // X servers commonly refuse indirect GLX contexts unless started with +iglx, and
    // LIBGL_ALWAYS_INDIRECT below makes the client ask for one.
    VirtualScreen indirect({"+iglx"});
    ASSERT_TRUE(indirect.ok());
    Desktop screen(indirect.display().c_str());
    ASSERT_TRUE(screen.ok());
    // The path is the program's own choice here, whichever path the rest of this run asks for.
    const auto started = std::chrono::steady_clock::now();
    Program program(demo, {},
                    {{"KELVANE_CAMERA", "sky"}, {"DISPLAY", indirect.display()}, {"LIBGL_ALWAYS_INDIRECT", "1"},
                     {"KELVANE_DRAWING_PATH", ""}},
                    "/tmp");
    const auto window = screen.findWindow(title, 10s);
    ASSERT_TRUE(window) << program.standardError();
    const RgbImage shown = testing::grabOnceTheSkyShows(screen, *window, 800, 600);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The fallback drawing path is held to the same exact pixel match as the usual one.
    EXPECT_TRUE(matchingSkyFrame(shown, int64_t(seconds * 30) + 30)) << program.standardError();
    EXPECT_FALSE(program.waitForExit(0ms)) << program.standardError();
    screen.requestClose(*window);
    EXPECT_EQ(program.waitForExit(5s), 0) << program.standardError();
}

// Uses no fixture, so it also runs on machines where the window tests are skipped for want of a
// display.
TEST(ShellWithoutDisplay, SaysWhyOnStandardErrorAndEndsWithOne)
{
    Program run(demo, {}, {{"KELVANE_CAMERA", "sky"}, {"DISPLAY", ":9999"}}, "/tmp");
    EXPECT_EQ(run.waitForExit(10s), 1);
    EXPECT_NE(run.standardError().find("Can't open screen & sprite environment!"), std::string::npos)
        << run.standardError();
}

}  // namespace
}  // namespace kelvane
