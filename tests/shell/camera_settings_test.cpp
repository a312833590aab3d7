// "Camera...": offered only when the capture library and the platform can, the first control of
// the panel (so that backwards from it the Tab key still reaches the program's own last controls); the dialog's moves set the camera live and are kept per camera in Camera.cfg, which is
// applied when that camera opens.
#include "shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera_file.h"
#include "camera_panel.h"
#include "constants.h"
#include "fake_capture.h"
#include "recording_platform.h"

namespace kelvane {
namespace {

using testing::FakeCapture;
using testing::RecordingPlatform;

// Drives a run by counting its own handleFrameEvent calls. onPass runs first and the close request
// is queued after it, so an event that onPass pushes in the last pass still comes out of the queue
// before the close.
class OneButtonHooks : public ProgramHooks {
public:
    explicit OneButtonHooks(RecordingPlatform& platform) : platform_(platform) {}
    std::function<void(int pass)> onPass;
    // Counted in hook calls from 1. With 3, the close request is pushed during the third call.
    int passesBeforeClose = 3;

    std::string windowTitle() override { return "Test Shell"; }
    void addControls(Controls& controls) override
    {
        passes_ = 0;  // a test may run the shell more than once
        controls.addButton(11, {810, 50, 90, 20}, "Go");
        controls.addCheckBox(ID_NIGHT_MODE, {810, 570, 100, 20}, "Night Mode");
    }
    ScreenAreaSize screenAreaSize() override { return {800, 600}; }
    void setUpReticle() override {}
    void handleFrameEvent(const PolledEvent&, Shell&) override
    {
        ++passes_;
        if (onPass)
            onPass(passes_);
        // Equality, not "at least", so one run pushes the close request once even if further
        // passes follow.
        if (passes_ == passesBeforeClose)
            platform_.events->push(PolledEvent::closeRequest());
    }

private:
    RecordingPlatform& platform_;
    int passes_ = 0;
};

// Runs the whole shell on a fake camera and a platform that logs its calls, with an empty folder
// of the test's own as the current directory. Camera.cfg is thus created, read and checked there,
// and one test's file cannot reach the next.
class CameraSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        // The fake's state is shared by the whole process, so it is put back to its defaults
        // before each test. The log pointer has to follow, since this assignment overwrites it.
        FakeCapture::state() = FakeCapture{};
        FakeCapture::state().log = &platform.log;
        options.bindCapture = FakeCapture::bind;
        // Short limits, so that a wait for a frame that does not come costs milliseconds.
        options.frameWaitLimit = std::chrono::milliseconds(5);
        options.stalledFrameWaitLimit = std::chrono::milliseconds(10);
    }
    void TearDown() override
    {
        // Steps out of the folder before deleting it, so the process is not left in a directory
        // that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    int run() { return runApplicationShell(hooks, platform, options); }

    std::vector<std::string> controlsAdded() const
    {
        std::vector<std::string> added;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        for (const std::string& line : platform.log)
            if (line.rfind("button ", 0) == 0 || line.rfind("checkBox ", 0) == 0)
                added.push_back(line);
        return added;
    }
    // The setCaptureControl lines in call order, each holding the control number and then the
    // value: "setCaptureControl 2 40" is control 2 set to 40.
    std::vector<std::string> controlSets() const
    {
        std::vector<std::string> sets;
        for (const std::string& line : platform.log)
            if (line.rfind("setCaptureControl ", 0) == 0)
                sets.push_back(line);
        return sets;
    }
    // Queues the button's event in the given hook call, runs "then" in the next one, when the
    // dialog is expected to be open, and has the close requested one call later. For pass 2 that
    // makes 2, 3 and 4. Call it before run(), as it replaces hooks.onPass and passesBeforeClose.
    void pressCameraButtonOnPass(int pass, std::function<void()> then = {})
    {
        // "pass" and "then" are captured by value because the function has returned long before
        // the shell calls this.
        hooks.onPass = [this, pass, then](int now) {
            if (now == pass)
                platform.events->push(PolledEvent::control(ID_CAMERA_SETTINGS));
            if (now == pass + 1 && then)
                then();
        };
        hooks.passesBeforeClose = pass + 2;
    }

    // Initialised when the fixture is constructed, before SetUp changes the directory, so it holds
    // the place to return to.
    std::filesystem::path previous_ = std::filesystem::current_path();
    // The process id keeps test processes that run at the same time out of each other's folders.
    std::filesystem::path folder_ = std::filesystem::temp_directory_path() / ("kelvane-camera-" + std::to_string(getpid()));
    RecordingPlatform platform;
    // Holds a reference to platform, so platform must be declared first.
    OneButtonHooks hooks{platform};
    ShellOptions options;
};

TEST_F(CameraSettingsTest, TheButtonIsOfferedOnlyWhenTheLibraryAndThePlatformCanAndComesFirst)
{
    struct Case {
        bool libraryOffers;
        bool platformOffers;
        std::vector<std::string> controls;
    };
    const std::vector<std::string> programsOwn = {"button 11 Go", "checkBox 80 Night Mode"};
    std::vector<std::string> withCamera = programsOwn;
    withCamera.insert(withCamera.begin(), "button 85 Camera...");
    const Case cases[] = {
        {true, true, withCamera},
        {false, true, programsOwn},  // a library with only the eight entry points
        {true, false, programsOwn},
        {false, false, programsOwn},
    };
    for (const Case& c : cases) {
        // Empties the log, which would otherwise still list the previous case's controls.
        // Assigning keeps the same object, so the reference in hooks stays valid.
        platform = RecordingPlatform{};
        FakeCapture::state() = FakeCapture{};
        FakeCapture::state().log = &platform.log;
        FakeCapture::state().offersControls = c.libraryOffers;
        platform.offersCameraDialog = c.platformOffers;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(controlsAdded(), c.controls) << c.libraryOffers << c.platformOffers;
        EXPECT_TRUE(controlSets().empty()) << "nothing is set before the user asks";
        EXPECT_FALSE(std::filesystem::exists(CAMERA_FILE));
    }
}

// A camera that offers none of the settings is no reason for the button either.
TEST_F(CameraSettingsTest, ACameraWithoutSettingsGetsNoButton)
{
    FakeCapture::state().offersControls = true;
    // The library still offers the calls; only the camera's list of settings is empty.
    FakeCapture::state().controlRanges.clear();
    platform.offersCameraDialog = true;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "button 85 Camera..."), 0);
}

TEST_F(CameraSettingsTest, TheDialogSetsTheCameraLiveAndKeepsTheChoiceForThisCamera)
{
    FakeCapture::state().offersControls = true;
    platform.offersCameraDialog = true;
    pressCameraButtonOnPass(2, [this] {
        auto& dialog = platform.cameraDialogDouble;
        // A failed ASSERT leaves only this lambda, so the shell still runs on to its close
        // request, and an unset callback is not called.
        ASSERT_TRUE(dialog.changed);
        dialog.changed(CAPTURE_CONTROL_EXPOSURE_MS, CameraDialog::SLIDER_POSITIONS);
        // Four tenths of the way along the gain slider, which comes out as 40 below.
        dialog.changed(CAPTURE_CONTROL_GAIN, CameraDialog::SLIDER_POSITIONS * 4 / 10);
    });
    EXPECT_EQ(run(), 0);

    const auto& dialog = platform.cameraDialogDouble;
    ASSERT_EQ(dialog.settings.size(), 4u);
    EXPECT_EQ(dialog.setting(CAPTURE_CONTROL_EXPOSURE_MS)->valueText, "1000 ms");
    EXPECT_EQ(dialog.setting(CAPTURE_CONTROL_EXPOSURE_MS)->position, CameraDialog::SLIDER_POSITIONS);
    EXPECT_EQ(dialog.setting(CAPTURE_CONTROL_GAIN)->valueText, "40");
    EXPECT_EQ(controlSets(), (std::vector<std::string>{"setCaptureControl 0 1000", "setCaptureControl 2 40"}));

    const CameraFileReading kept = readCameraFile();
    EXPECT_EQ(kept.problem, "");
    ASSERT_EQ(kept.cameras.size(), 1u);
    EXPECT_EQ(kept.cameras[0].bus, FakeCapture::state().bus);
    // Only the two controls that were moved are written, although the dialog shows four.
    EXPECT_EQ(kept.cameras[0].values, (std::map<int, double>{{CAPTURE_CONTROL_EXPOSURE_MS, 1000}, {CAPTURE_CONTROL_GAIN, 40}}));
}

TEST_F(CameraSettingsTest, ARefusedValueIsSaidInTheDialogAndNotKept)
{
    FakeCapture::state().offersControls = true;
    // The fake turns down the value 40, which is where the slider move below lands.
    FakeCapture::state().refused = {40};
    platform.offersCameraDialog = true;
    pressCameraButtonOnPass(2, [this] {
        platform.cameraDialogDouble.changed(CAPTURE_CONTROL_GAIN, CameraDialog::SLIDER_POSITIONS * 4 / 10);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(platform.cameraDialogDouble.note, "The camera refused 40.");
    EXPECT_EQ(platform.cameraDialogDouble.setting(CAPTURE_CONTROL_GAIN)->valueText, "50") << "the camera's own value";
    EXPECT_FALSE(std::filesystem::exists(CAMERA_FILE));
}

TEST_F(CameraSettingsTest, TheKeptChoiceIsSetWhenThatCameraOpensAndOnlyThat)
{
    const std::string bus = FakeCapture::state().bus;
    // The frame rate is listed first on purpose: the values are a std::map ordered by control
    // number, so exposure (0) comes before frame rate (3). The gain of 90 belongs to another bus
    // and must not show up among the calls.
    ASSERT_TRUE(writeCameraFile({{"", "usb-elsewhere", {{CAPTURE_CONTROL_GAIN, 90}}},
                                 {"", bus, {{CAPTURE_CONTROL_FRAME_RATE, 10}, {CAPTURE_CONTROL_EXPOSURE_MS, 100}}}}));
    FakeCapture::state().offersControls = true;
    platform.offersCameraDialog = true;
    EXPECT_EQ(run(), 0);
    // The exposure first: it may lower the frame rate that follows it.
    EXPECT_EQ(controlSets(), (std::vector<std::string>{"setCaptureControl 0 100", "setCaptureControl 3 10"}));
    // Had the set call been missing, firstSet would be the end of the log and the comparison would
    // still hold; the check of controlSets() above rules that out.
    const auto init = std::find(platform.log.begin(), platform.log.end(), "initCapture 0");
    const auto firstSet = std::find(platform.log.begin(), platform.log.end(), "setCaptureControl 0 100");
    EXPECT_LT(init, firstSet) << "set on the started camera";
}

// Like Site.cfg: a file that is not plain, too large or broken is left alone with a note, never a crash.
TEST_F(CameraSettingsTest, AnUnusableFileIsIgnoredWithANote)
{
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // The pipe has no writer, so an ordinary blocking open for reading would hang the run instead
    // of failing.
    const Case cases[] = {
        {"a folder", [] { std::filesystem::create_directory(CAMERA_FILE); }},
        {"a broken line", [] { std::ofstream(CAMERA_FILE) << "only one field\n"; }},
        {"too large", [] { std::ofstream(CAMERA_FILE) << std::string(20000, '\t'); }},
        {"a named pipe", [] { ::mkfifo(CAMERA_FILE, 0600); }},
    };
    for (const Case& c : cases) {
        // remove_all because the previous case may have left a folder, a file or a pipe under this
        // name.
        std::filesystem::remove_all(CAMERA_FILE);
        c.make();
        platform = RecordingPlatform{};
        FakeCapture::state() = FakeCapture{};
        FakeCapture::state().log = &platform.log;
        FakeCapture::state().offersControls = true;
        platform.offersCameraDialog = true;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(), 0) << c.what;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Camera.cfg is not used: "), std::string::npos) << c.what << ": " << said;
        EXPECT_TRUE(controlSets().empty()) << c.what;
    }
}

TEST(CameraSliders, PositionsAndValuesMeetAtTheEndsAndKeepToTheStep)
{
    struct Case {
        int control;
        CaptureControlRange range;
        int position;
        double value;
    };
    // Ranges start with minimum, maximum and step. Exposure is logarithmic: halfway from 0.3 to
    // 1000 is the square root of 300, about 17.32, kept to the step as 17.3. Gain and frame rate
    // are linear: 404 of 1000 on 0 to 100 is 40.4, kept as 40, and halfway from 5 to 30 is 17.5.
    const Case cases[] = {
        {CAPTURE_CONTROL_EXPOSURE_MS, {0.1, 1000, 0.1, 33.3}, 0, 0.1},
        {CAPTURE_CONTROL_EXPOSURE_MS, {0.1, 1000, 0.1, 33.3}, 1000, 1000},
        {CAPTURE_CONTROL_EXPOSURE_MS, {0.1, 1000, 0.1, 33.3}, 750, 100},  // logarithmic: 3 of 4 decades
        {CAPTURE_CONTROL_EXPOSURE_MS, {0.3, 1000, 0.1, 15.6}, 500, 17.3},
        {CAPTURE_CONTROL_GAIN, {0, 100, 1, 50}, 404, 40},
        {CAPTURE_CONTROL_GAIN, {16, 255, 1, 16}, 1000, 255},
        {CAPTURE_CONTROL_FRAME_RATE, {5, 30, 0.1, 30}, 500, 17.5},
    };
    // The way back is checked by value, not by position, since several positions can share a
    // value: gain 40 comes from 404 as well as from 400.
    for (const Case& c : cases) {
        EXPECT_NEAR(sliderValue(c.control, c.range, c.position), c.value, 1e-9) << c.control << " at " << c.position;
        // The slider put where the camera's value is gives that value back.
        EXPECT_NEAR(sliderValue(c.control, c.range, sliderPosition(c.control, c.range, c.value)), c.value, 1e-9)
            << c.control << " of " << c.value;
    }
    // A range of one value sits at the start and gives that value.
    EXPECT_EQ(sliderPosition(CAPTURE_CONTROL_FRAME_RATE, {25, 25, 0.1, 25}, 25), 0);
    // A slider dragged to 700 still gives 25, because the range has no width to move along.
    EXPECT_DOUBLE_EQ(sliderValue(CAPTURE_CONTROL_FRAME_RATE, {25, 25, 0.1, 25}, 700), 25);
}

}  // namespace
}  // namespace kelvane
